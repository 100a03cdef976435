// The registry of built-in terminal sessions and their queues, and the session's state moves.
#include <poll.h>

#include <gtest/gtest.h>

#include "connection_backend/terminal/builtin_terminals.hpp"
#include "connection_backend/terminal/ssh_session_state.hpp"

namespace bq::connection_backend {
namespace {

// Polls the wake descriptor with a zero timeout, so it answers at once whether a wake-up is
// pending. poll() consumes nothing, so calling this does not disturb the queue; an error (-1)
// reads as not woken, because only 1 counts.
bool woken(const TerminalQueue& queue) {
  pollfd fd{queue.wake_fd(), POLLIN, 0};
  return ::poll(&fd, 1, 0) == 1;
}

// Takes session id 3 through three stages: no entry, a live queue, and an entry whose queue no
// longer receives.
TEST(BuiltinTerminals, SendsReachOnlyARegisteredSessionThatStillReceives) {
  BuiltinTerminals terminals;
  EXPECT_FALSE(send_builtin_terminal_message(terminals, 3, TerminalInput{"ls\r"})) << "no entry";
  auto queue = std::make_shared<TerminalQueue>();
  terminals.insert(3, queue, false);
  // Registering alone must not wake the session; otherwise the check after the sends would prove
  // nothing about them.
  EXPECT_FALSE(woken(*queue));
  EXPECT_TRUE(send_builtin_terminal_message(terminals, 3, TerminalInput{"ls\r"}));
  EXPECT_TRUE(send_builtin_terminal_message(terminals, 3, TerminalResize{100, 30}));
  EXPECT_TRUE(woken(*queue));
  // Two sends were made before this, and one take returns both in the order they were sent.
  auto taken = queue->take();
  ASSERT_EQ(taken.messages.size(), 2u);
  EXPECT_EQ(std::get<TerminalInput>(taken.messages[0]).bytes, "ls\r");
  EXPECT_EQ(std::get<TerminalResize>(taken.messages[1]).cols, 100);
  EXPECT_FALSE(taken.closed);
  EXPECT_FALSE(woken(*queue)) << "taking drains the wake-up";
  // The session ended but its entry is still there: sends answer false.
  queue->close_receiver();
  EXPECT_FALSE(send_builtin_terminal_message(terminals, 3, TerminalInput{"x"}));
}

TEST(BuiltinTerminals, CloseQueuesCloseThenTheQueueReadsClosed) {
  BuiltinTerminals terminals;
  close_builtin_terminal(terminals, 1);  // nothing registered: nothing happens
  auto queue = std::make_shared<TerminalQueue>();
  terminals.insert(1, queue, true);
  ASSERT_TRUE(terminals.any_uses_agent());
  // Pushed straight into the queue so that one message is pending ahead of the close, which puts
  // TerminalClose at index 1 below.
  ASSERT_EQ(queue->push(TerminalInput{"a"}), TerminalQueue::Pushed::Queued);
  close_builtin_terminal(terminals, 1);
  // The agent mark goes with the registry entry at once, although the session has not yet read its
  // close.
  EXPECT_FALSE(terminals.any_uses_agent());
  EXPECT_EQ(queue->push(TerminalInput{"late"}), TerminalQueue::Pushed::Closed);
  auto first = queue->take();
  // The two are "a" and the close; "late" was refused and left no message behind.
  ASSERT_EQ(first.messages.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<TerminalClose>(first.messages[1]));
  EXPECT_FALSE(first.closed) << "closed only once the pending messages are read";
  EXPECT_TRUE(queue->take().closed);
}

TEST(BuiltinTerminals, AnEndingSessionRemovesItsOwnEntryNeverItsSuccessors) {
  BuiltinTerminals terminals;
  auto old_queue = std::make_shared<TerminalQueue>();
  // The old entry uses the agent and its successor does not, so any_uses_agent() further down
  // shows which of the two still counts.
  const auto old_token = terminals.insert(5, old_queue, true);
  auto new_queue = std::make_shared<TerminalQueue>();
  const auto new_token = terminals.insert(5, new_queue, false);
  EXPECT_NE(old_token, new_token);
  // Here the first take already reports closed, whereas after close_builtin_terminal the first
  // take still hands over messages.
  EXPECT_TRUE(old_queue->take().closed) << "the replaced session finds its queue closed";
  EXPECT_FALSE(terminals.take(5, old_token)) << "the old session's removal";
  // The stale token must make this a no-op even though id 5 is registered, since that entry now
  // belongs to the new session.
  close_builtin_terminal(terminals, 5, old_token);  // the old pane program's end
  EXPECT_EQ(terminals.queue(5), new_queue);
  EXPECT_TRUE(send_builtin_terminal_message(terminals, 5, TerminalInput{"x"}));
  EXPECT_FALSE(terminals.any_uses_agent());
  EXPECT_TRUE(terminals.take(5, new_token));
  EXPECT_EQ(terminals.queue(5), nullptr);
}

// Input refused once is refused until everything before it has been written: a key typed after a
// lost paste must not reach the server as if the paste had arrived.
TEST(BuiltinTerminals, InputBeyondTheCapIsRefusedUntilTheQueueDrains) {
  using P = TerminalQueue::Pushed;
  TerminalQueue queue;
  // Leaves room for exactly one byte: "bc" would bring the total to the cap plus one, while "d"
  // alone would just reach it.
  ASSERT_EQ(queue.push(TerminalInput{std::string(TerminalQueue::kMaxQueuedInput - 1, 'a')}), P::Queued);
  EXPECT_EQ(queue.push(TerminalInput{"bc"}), P::Full);
  EXPECT_EQ(queue.push(TerminalInput{"d"}), P::Full) << "fits under the cap, but would follow a hole";
  EXPECT_EQ(queue.push(TerminalResize{1, 1}), P::Queued) << "a resize is not input";
  (void)queue.take();
  // take() only hands the bytes over; they go on counting as queued until input_done() reports
  // them written.
  EXPECT_EQ(queue.push(TerminalInput{"d"}), P::Full) << "taken but not yet written";
  queue.input_done(1);
  EXPECT_EQ(queue.push(TerminalInput{"d"}), P::Full) << "written in part";
  // With the 1 reported before, this adds up to kMaxQueuedInput - 1, exactly the input accepted.
  // The refused "bc" and "d" were never counted, so nothing is outstanding and the refusal lifts.
  queue.input_done(TerminalQueue::kMaxQueuedInput - 2);
  EXPECT_EQ(queue.push(TerminalInput{"d"}), P::Queued) << "everything before it went out";
}

TEST(SshSessionState, OnlyTheTablesMovesAreAllowed) {
  using S = SshSessionState;
  struct Case {
    std::vector<S> path;  // moves from Connecting; all but the last must succeed
    bool last_allowed;
    const char* error;
  };
  // Repeating a state is allowed for Connected, Disconnecting and Disconnected but not for
  // Authenticating, and Connected reaches Disconnected only by way of Disconnecting.
  const Case cases[] = {
      {{S::Authenticating}, true, ""},
      {{S::Authenticating, S::Connected, S::Connected, S::Disconnecting, S::Disconnecting, S::Disconnected,
        S::Disconnected},
       true, ""},
      {{S::Connected}, false, "不正なSSHセッション状態遷移です: Connecting -> Connected"},
      {{S::Authenticating, S::Authenticating}, false, "不正なSSHセッション状態遷移です: Authenticating -> Authenticating"},
      {{S::Authenticating, S::Disconnecting}, false, "不正なSSHセッション状態遷移です: Authenticating -> Disconnecting"},
      {{S::Authenticating, S::Connected, S::Disconnected}, false,
       "不正なSSHセッション状態遷移です: Connected -> Disconnected"},
      {{S::VerifyingHostKey}, false, "不正なSSHセッション状態遷移です: Connecting -> VerifyingHostKey"},
      {{S::Authenticating, S::Failed}, false, "不正なSSHセッション状態遷移です: Authenticating -> Failed"},
      {{S::Authenticating, S::Connected, S::Disconnecting, S::Disconnected, S::Connecting}, false,
       "不正なSSHセッション状態遷移です: Disconnected -> Connecting"},
  };
  for (const auto& c : cases) {
    SessionStateHolder state;
    // Stops before the last move, which is judged separately. A path of one state skips the loop;
    // {Authenticating, Connected, Disconnected} makes two moves here and leaves Disconnected for
    // the check. Paths must not be empty, because back() is read next.
    for (std::size_t i = 0; i + 1 < c.path.size(); ++i) ASSERT_TRUE(state.move_to(c.path[i]));
    const auto before = state.get();
    auto last = state.move_to(c.path.back());
    SCOPED_TRACE(std::string(display_name(c.path.back())));
    // Has to be an ASSERT: the else branch reads last.error(), which is valid only when the move
    // was refused.
    ASSERT_EQ(last.has_value(), c.last_allowed);
    if (c.last_allowed) {
      EXPECT_EQ(state.get(), c.path.back());
    } else {
      EXPECT_EQ(last.error(), SshError::make(SshErrorKind::Internal, c.error));
      EXPECT_EQ(state.get(), before) << "a refused move leaves the state where it was";
    }
  }
}

}  // namespace
}  // namespace bq::connection_backend
