/*
 * Starts an `ssh` child that speaks SFTP and keeps one client per pane for reuse.
 * ExternalSftpConnections looks a client up by pane id, calls its connector when the stored one
 * does not fit, and hands superseded clients to background threads. The map is the shared state:
 * its lock covers lookups and changes, but not connecting. The free functions at the end reach the
 * cache through the call's shared state.
 */
#include "transfer/external_sftp_connections.hpp"

#include "base/sys_error.hpp"
#include "transfer/api.hpp"

#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "connection_backend/sftp/api.hpp"
#include "platform/openssh_env.hpp"
#include "platform/spawn.hpp"
#include "transfer/openssh_command.hpp"

namespace bq::transfer {
namespace {

using namespace std::chrono_literals;

std::string start_failure(std::string_view why) { return fmt::format("Failed to start SSH SFTP subsystem: {}", why); }

}  // namespace

std::expected<std::shared_ptr<sftp::SftpClient>, std::string> connect_over_ssh(const std::string& ssh_program,
                                                                              const std::string& host) {
  auto argv = sftp_subsystem_command(host);
  if (!argv) return std::unexpected(argv.error());
  argv->front() = ssh_program;
  // Looked up before the spawn, so that a program missing from PATH is reported in the system's
  // words for ENOENT.
  if (!platform::find_program(ssh_program)) return std::unexpected(start_failure(base::os_error_text(ENOENT)));
  platform::SpawnOptions options;
  options.argv = std::move(*argv);
  options.env = platform::no_askpass_env();
  options.stdin_mode = platform::Stdio::Pipe;
  auto child = platform::spawn(options);
  if (!child) return std::unexpected(start_failure(child.error()));
  if (!child->stdin_fd) return std::unexpected(std::string("Failed to open SFTP stdin"));
  if (!child->stdout_fd) return std::unexpected(std::string("Failed to open SFTP stdout"));
  // Shared, because it is read again below after the transport has been moved into the client.
  auto tail = std::make_shared<sftp::StderrTail>();
  auto transport = sftp::PipeTransport::over_child(std::move(*child), tail);
  if (!transport) return std::unexpected(start_failure(transport.error()));
  // The same deadline as the built-in route: a server that never sends its version must not hold the
  // pane, nor leave its `ssh` behind (the failed client's transport ends it).
  auto client = sftp::SftpClient::start(std::move(*transport));
  if (!client) {
    // A stopped pane waits for nothing more; otherwise `ssh`'s own last words say best what failed,
    // unless the host wrote text in place of SFTP: then `ssh` did its part, and the host said why.
    if (client.error().kind == sftp::SftpError::Kind::Cancelled) return std::unexpected(client.error().text());
    const bool host_said = client.error().kind == sftp::SftpError::Kind::ServerText;
    // `why` stays empty when the host itself sent text, so the client's error is shown; an empty
    // tail ends in the same fallback.
    const std::string why = host_said ? std::string() : tail->text_after_close(2s);
    return std::unexpected(
        fmt::format("Failed to establish SFTP connection: {}", why.empty() ? client.error().text() : why));
  }
  return *client;
}

// These clients are released on the destroying thread, not through release_in_background. One that
// an operation still holds lives on until that holder lets go.
ExternalSftpConnections::~ExternalSftpConnections() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

// A stored client is returned only for the same host text and while it is alive. A dead one is
// dropped before connecting, but one for another host stays until its successor is ready: if pane
// 3 holds host A and connecting to B fails, the entry for A remains.
std::expected<std::shared_ptr<sftp::SftpClient>, std::string> ExternalSftpConnections::get(std::uint32_t pane_id,
                                                                                           const std::string& host) {
  std::shared_ptr<sftp::SftpClient> dead;
  {
    std::lock_guard lock(mutex_);
    if (const auto it = entries_.find(pane_id); it != entries_.end() && it->second.host == host) {
      if (it->second.client->alive()) return it->second.client;
      dead = std::move(it->second.client);
      entries_.erase(it);
    }
  }
  release_in_background(std::move(dead));

  // Runs without the lock, so a slow host does not hold up other panes. Two calls for one pane may
  // both connect; the later to finish replaces the stored client, while the earlier caller keeps
  // its own.
  auto client = connect_(host);
  if (!client) return std::unexpected(client.error());

  std::shared_ptr<sftp::SftpClient> replaced;
  {
    std::lock_guard lock(mutex_);
    // A new pane gets an empty entry here, so `replaced` may be null, which release_in_background
    // ignores.
    auto& entry = entries_[pane_id];
    replaced = std::move(entry.client);
    entry = {host, *client};
  }
  release_in_background(std::move(replaced));
  return *client;
}

bool ExternalSftpConnections::remove(std::uint32_t pane_id) {
  std::shared_ptr<sftp::SftpClient> client;
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(pane_id);
    if (it == entries_.end()) return false;
    // Moved out under the lock but released after it, since letting go of the last holder may wait
    // for `ssh`.
    client = std::move(it->second.client);
    entries_.erase(it);
  }
  release_in_background(std::move(client));
  return true;
}

void ExternalSftpConnections::remove_all() {
  // Taking the whole map by swap keeps the lock short and leaves an empty cache that a later get
  // can fill again.
  decltype(entries_) taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(entries_);
  }
  for (auto& [pane, entry] : taken) release_in_background(std::move(entry.client));
}

bool ExternalSftpConnections::has(std::uint32_t pane_id) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(pane_id);
}

void ExternalSftpConnections::release_in_background(std::shared_ptr<sftp::SftpClient> client) {
  if (!client) return;
  // The thread owns the moved pointer and resets it there, so if it is the last holder, the client
  // is destroyed off the calling thread.
  sftp::in_background(releases_, [c = std::move(client)]() mutable { c.reset(); }, "sftp");
}

}  // namespace bq::transfer

namespace bq::transfer {

std::expected<std::shared_ptr<sftp::SftpClient>, std::string> get_external_sftp_connection(lib::CallContext* c,
                                                                                           std::uint32_t pane_id,
                                                                                           const std::string& host) {
  // A null context and one without the cache are treated alike: an error here, and nothing to do
  // in remove_external_sftp_connection.
  const auto connections = c != nullptr ? c->shared_state<ExternalSftpConnections>() : nullptr;
  if (!connections) return std::unexpected(std::string("The external SFTP route needs the application's connections"));
  return connections->get(pane_id, host);
}

void remove_external_sftp_connection(lib::CallContext* c, std::uint32_t pane_id) {
  if (const auto connections = c != nullptr ? c->shared_state<ExternalSftpConnections>() : nullptr) {
    connections->remove(pane_id);
  }
}

}  // namespace bq::transfer
