#pragma once
// The running built-in SSH terminal sessions, by pane id: each entry holds the sending end of its
// session's queue, whether it counts as an agent user, and the token of its session, so that an
// ending session removes its own entry and never the one a later start put under the same pane.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "lib/owned_threads.hpp"
#include "platform/unique_fd.hpp"

namespace bq::connection_backend {

struct TerminalInput {
  std::string bytes;
};
struct TerminalResize {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};
struct TerminalClose {};
// A connection accepted by one of the session's forward listeners, for a direct-tcpip channel to
// host:port; `ended` is called once it is over. `forward` names the listener as the pane shows it
// ("LocalForward 127.0.0.1:8080").
struct ForwardRequest {
  platform::UniqueFd stream;
  std::string host;
  std::uint16_t port = 0;
  bool socks = false;
  std::function<void()> ended;
  std::string forward;
};
using BuiltinTerminalMessage = std::variant<TerminalInput, TerminalResize, TerminalClose, ForwardRequest>;

// The unbounded queue from the pane commands to one session. Pushing never blocks; the session sleeps
// on wake_fd() and takes everything at once.
class TerminalQueue {
public:
  // Input that a session has not written yet; more is refused (a stuck server must not eat our memory).
  static constexpr std::size_t kMaxQueuedInput = std::size_t{64} << 20;

  TerminalQueue();
  TerminalQueue(const TerminalQueue&) = delete;
  TerminalQueue& operator=(const TerminalQueue&) = delete;

  enum class Pushed { Queued, Closed, Full };
  // Closed when the session has stopped receiving; Full when input would pass the cap, and then for
  // all input until the input queued before has been written, so the session never sends input with
  // a hole in it.
  Pushed push(BuiltinTerminalMessage message);
  // The sending side is gone: the session finds the queue closed once it has read what is pending.
  void close_sender();
  // The session has ended: later pushes answer false.
  void close_receiver();

  struct Taken {
    std::deque<BuiltinTerminalMessage> messages;
    bool closed = false;  // the sender is gone and nothing is left
  };
  Taken take();
  // The session wrote `bytes` of taken input (or dropped them): room for more.
  void input_done(std::size_t bytes);
  int wake_fd() const { return wake_.get(); }

private:
  void signal();
  std::mutex mutex_;  // guards the fields below only
  std::deque<BuiltinTerminalMessage> messages_;
  std::size_t queued_input_ = 0;
  bool refusing_input_ = false;
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
  platform::UniqueFd wake_;  // eventfd
};

class BuiltinTerminals {
public:
  struct Entry {
    std::shared_ptr<TerminalQueue> queue;
    bool uses_agent = false;
    std::uint64_t token = 0;
  };

  // Registers the session's queue under the pane (an entry still there is closed); answers its token.
  std::uint64_t insert(std::uint8_t pane_id, std::shared_ptr<TerminalQueue> queue, bool uses_agent);
  // Removes the entry and returns it, when it is there (and carries `token`, when one is given).
  std::optional<Entry> take(std::uint8_t pane_id, std::optional<std::uint64_t> token = std::nullopt);
  std::shared_ptr<TerminalQueue> queue(std::uint8_t pane_id) const;
  bool any_uses_agent() const;

  // The sessions' threads. Stopped, each session ends as if its pane had let it go.
  lib::OwnedThreads& session_threads() { return session_threads_; }

private:
  mutable std::mutex mutex_;  // one map operation at a time; never held while a queue is touched
  std::map<std::uint8_t, Entry> entries_;
  std::uint64_t next_token_ = 1;
  lib::OwnedThreads session_threads_;  // last: joined before the entries go (an ending session takes its own)
};

// True when the message was queued for a running session of the pane.
bool send_builtin_terminal_message(BuiltinTerminals& terminals, std::uint8_t pane_id, BuiltinTerminalMessage message);
// Tells the pane's session to end and forgets it; with a token, only the session that holds it.
void close_builtin_terminal(BuiltinTerminals& terminals, std::uint8_t pane_id,
                            std::optional<std::uint64_t> token = std::nullopt);

}  // namespace bq::connection_backend
