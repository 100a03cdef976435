/*
 * Keeps at most one SFTP session per pane and decides when a cached one may still be used. get
 * tries reuse first, then closes the pane, notes its close count, connects without the lock and
 * passes the result to keep, which drops it if the count has moved. Sessions are taken out of the
 * map under the lock but released after it, since a release may wait for channels.
 */
#include "connection_backend/sftp/builtin_sftp_sessions.hpp"

#include "connection_backend/sftp/api.hpp"
#include "connection_backend/sftp/in_background.hpp"
#include "base/messages.hpp"

namespace bq::sftp {

BuiltinSftpSessions::Session BuiltinSftpSessions::reuse(std::uint32_t pane_id, const std::string& alias) {
  Session dead;  // released after the lock
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(pane_id);
  if (it == sessions_.end() || it->second->alias() != alias) return nullptr;
  if (!it->second->alive()) {
    dead = std::move(it->second);
    sessions_.erase(it);
    return nullptr;
  }
  base::diag("builtin-sftp", fmt::format("pane {}: reusing session alias={}", pane_id, alias));
  return it->second;
}

std::uint64_t BuiltinSftpSessions::generation_of(std::uint32_t pane_id) const {
  std::lock_guard lock(mutex_);
  return generation_of_locked(pane_id);
}

// The caller holds mutex_, which one thread cannot lock twice.
std::uint64_t BuiltinSftpSessions::generation_of_locked(std::uint32_t pane_id) const {
  const auto it = closes_.find(pane_id);
  return it == closes_.end() ? 0 : it->second;
}

void BuiltinSftpSessions::keep(std::uint32_t pane_id, std::uint64_t generation, Session session) {
  Session replaced;
  std::lock_guard lock(mutex_);
  // Say get's own close made the count 1: a close during the connect makes it 2 and the session is
  // not cached, though get still returns it to its caller.
  if (generation_of_locked(pane_id) != generation) return;
  auto& slot = sessions_[pane_id];
  replaced = std::move(slot);
  slot = std::move(session);
}

void BuiltinSftpSessions::close(std::uint32_t pane_id) {
  Session closing;
  {
    std::lock_guard lock(mutex_);
    // Counted even when the pane has no session, because an open may be under way.
    ++closes_[pane_id];
    const auto it = sessions_.find(pane_id);
    if (it == sessions_.end()) return;
    closing = std::move(it->second);
    sessions_.erase(it);
  }
  closing.reset();  // outside the lock: the last holder's release waits for its channels to close
}

bool BuiltinSftpSessions::has(std::uint32_t pane_id) const {
  std::lock_guard lock(mutex_);
  return sessions_.contains(pane_id);
}

std::shared_ptr<connection_backend::BuiltinConnection> BuiltinSftpSessions::connection_of(std::uint32_t pane_id) const {
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(pane_id);
  return it == sessions_.end() ? nullptr : it->second->connection();
}

std::expected<void, std::string> builtin_sftp_rename(BuiltinSftpSession& session, const std::string& from,
                                                     const std::string& to) {
  auto& client = session.client();
  // A rename never takes the place of an entry that is there. A plain RENAME refuses that on
  // OpenSSH's server, but not on every server, and says only "Failure" where it does.
  auto there = client.lstat(to);
  if (there) {
    SftpError taken{SftpError::Kind::Status, static_cast<std::uint32_t>(StatusCode::Failure), {}, to,
                    base::text(base::Msg::SftpTargetExists)};
    return std::unexpected(fmt::format("Builtin SFTP: {}", taken.text()));
  }
  // Only a missing target lets the rename go on; with another error, such as a refused lookup, it
  // is unknown whether something is there.
  if (!there.error().is_status(static_cast<std::uint32_t>(StatusCode::NoSuchFile)))
    return std::unexpected(fmt::format("Builtin SFTP: {}", there.error().text()));
  if (auto renamed = client.rename(from, to); !renamed)
    return std::unexpected(fmt::format("Builtin SFTP: {}", renamed.error().text()));
  return {};
}

}  // namespace bq::sftp

namespace bq::sftp {

void BuiltinSftpSessions::close_in_background(std::uint32_t pane_id) {
  // Capturing this holds because background_ is declared last and joined before the maps go.
  in_background(background_, [this, pane_id] { close(pane_id); }, "builtin-sftp");
}

}  // namespace bq::sftp
