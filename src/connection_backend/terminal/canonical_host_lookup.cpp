/*
 * Resolves an SSH alias through the user's config while holding its name lookups to one common
 * deadline and a stop token. The resolver runs on the caller's thread and calls a wrapper, which
 * starts the real lookup on a helper thread and waits for the answer in a small shared struct.
 * Once a wait is given up, the resolver's own result is discarded in favour of a cancel or timeout
 * error.
 */
#include "connection_backend/terminal/canonical_host_lookup.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "base/messages.hpp"
#include "platform/home.hpp"

namespace bq::connection_backend {

namespace {

using Clock = std::chrono::steady_clock;

// A ConnectTimeout this large cannot be added to the clock: no limit, like none at all.
constexpr std::uint64_t kLongestTimeoutSeconds = 100ULL * 365 * 24 * 3600;

// One lookup's answer, shared with the helper thread that may outlive the wait for it.
struct PendingLookup {
  std::mutex mutex;
  // The _any variant is the one whose waits accept a stop token.
  std::condition_variable_any done_changed;
  bool done = false;
  bool found = false;
};

}  // namespace

std::expected<ResolvedSshHost, SshError> resolve_with_name_lookups(std::string_view alias, const NameLookup& lookup,
                                                                   std::optional<std::uint64_t> connect_timeout,
                                                                   std::stop_token stop, lib::OwnedThreads& threads) {
  // Set once for all lookups together: with a limit of 10 seconds, a first lookup that takes 7
  // leaves 3 for the rest. Left empty, the waits have no time limit.
  std::optional<Clock::time_point> deadline;
  if (connect_timeout && *connect_timeout > 0 && *connect_timeout <= kLongestTimeoutSeconds) {
    deadline = Clock::now() + std::chrono::seconds(*connect_timeout);
  }
  bool cut = false;  // a lookup was given up on: every later one is too
  const NameLookup bounded = [&](const std::string& name) {
    if (cut) return false;
    auto pending = std::make_shared<PendingLookup>();
    // Everything is captured by value because the thread may still run after this call has
    // returned and its locals are gone.
    const bool started = threads.start("builtin-ssh", [pending, lookup, name](std::stop_token) {
      // Made without the lock, since a wait that times out must retake the mutex before it can
      // return.
      const bool found = lookup(name);
      std::lock_guard lock(pending->mutex);
      pending->found = found;
      pending->done = true;
      pending->done_changed.notify_all();
    });
    if (!started) {
      cut = true;
      return false;
    }
    std::unique_lock lock(pending->mutex);
    const auto done = [&] { return pending->done; };
    // Both waits return the predicate's value, so false means the deadline or the stop came with
    // no answer there.
    const bool in_time = deadline ? pending->done_changed.wait_until(lock, stop, *deadline, done)
                                  : pending->done_changed.wait(lock, stop, done);
    if (!in_time) cut = true;
    return in_time && pending->found;
  };

  const auto home = platform::home_dir();
  if (!home) return std::unexpected(SshError::make(SshErrorKind::Internal, home.error()));
  JumpChain chain;
  auto resolved = resolve_alias(alias, *home / ".ssh" / "config", *home, platform::get_os_username(), chain, bounded);
  // Checked before the cut, because a stop during a wait sets that flag too and would otherwise be
  // reported as a timeout.
  if (stop.stop_requested()) {
    return std::unexpected(SshError::make(SshErrorKind::Cancelled, base::text(base::Msg::ConnectionInterrupted)));
  }
  if (cut) return std::unexpected(SshError::make(SshErrorKind::Connection, base::text(base::Msg::ConnectionTimedOut)));
  return resolved;
}

}  // namespace bq::connection_backend
