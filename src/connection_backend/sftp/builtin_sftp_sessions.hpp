#pragma once
// The built-in SFTP session of each file pane, opened on the pane's first operation and handed to
// every later one for the same host alias (compared byte for byte). A session whose channel failed
// is not handed out: the next operation connects anew. Connecting and closing happen without the
// lock, so other panes go on meanwhile; an open that finishes after its pane was closed is not kept,
// since the pane id may already belong to a new pane.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "connection_backend/sftp/builtin_sftp_session.hpp"
#include "base/diag.hpp"
#include "lib/owned_threads.hpp"

namespace bq::sftp {

// What the log lines of an open name.
struct SessionTarget {
  std::string alias;
  std::string host;
  std::uint16_t port = 22;
  std::string user;
};

class BuiltinSftpSessions {
public:
  using Session = std::shared_ptr<BuiltinSftpSession>;

  // The pane's cached session for `target.alias`, or a new one from `open` (whose error type the
  // caller chooses), cached unless the pane was closed while it opened.
  template <class E>
  std::expected<Session, E> get(std::uint32_t pane_id, const SessionTarget& target,
                                const std::function<std::expected<Session, E>()>& open) {
    if (auto cached = reuse(pane_id, target.alias)) return cached;
    base::diag("builtin-sftp", fmt::format("pane {}: opening session alias={} host={} port={} user={}", pane_id,
                                          target.alias, target.host, target.port, target.user));
    close(pane_id);
    const auto generation = generation_of(pane_id);
    auto session = open();
    if (!session) return session;
    base::diag("builtin-sftp", fmt::format("pane {}: subsystem initialized", pane_id));
    keep(pane_id, generation, *session);
    return session;
  }

  // Forgets the pane's session; it closes once the operations that hold it let go of it.
  void close(std::uint32_t pane_id);
  // The same on a thread of this object's; the caller does not wait.
  void close_in_background(std::uint32_t pane_id);
  // Closes started in the background that have not ended yet.
  std::size_t closing_in_background() const { return background_.running(); }
  bool has(std::uint32_t pane_id) const;
  // The SSH connection of the pane's session, or null when the pane has none (or it runs on none).
  std::shared_ptr<connection_backend::BuiltinConnection> connection_of(std::uint32_t pane_id) const;

private:
  Session reuse(std::uint32_t pane_id, const std::string& alias);
  std::uint64_t generation_of(std::uint32_t pane_id) const;
  std::uint64_t generation_of_locked(std::uint32_t pane_id) const;
  void keep(std::uint32_t pane_id, std::uint64_t generation, Session session);

  mutable std::mutex mutex_;  // guards both maps; never held while connecting or closing
  std::unordered_map<std::uint32_t, Session> sessions_;
  std::unordered_map<std::uint32_t, std::uint64_t> closes_;  // per pane, counts closes
  lib::OwnedThreads background_;  // last: joined before the maps go
};

// The process's sessions.
BuiltinSftpSessions& builtin_sftp_sessions();

}  // namespace bq::sftp
