/*
 * Carries messages from pane commands to the threads that run the terminal sessions, through one
 * mutex-guarded queue per session and a map from pane id to queue. A sender looks the queue up
 * under the map's lock, pushes under the queue's own lock and then writes an eventfd that the
 * session polls. The session drains everything with take() and reports input it has written
 * through input_done(), which makes room under the input cap.
 */
#include "connection_backend/terminal/builtin_terminals.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

namespace bq::connection_backend {

// Non-blocking, so take() can read the counter and go on at once when nothing was signalled.
TerminalQueue::TerminalQueue() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void TerminalQueue::signal() {
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
}

TerminalQueue::Pushed TerminalQueue::push(BuiltinTerminalMessage message) {
  {
    std::lock_guard lock(mutex_);
    if (receiver_closed_ || sender_closed_) return Pushed::Closed;
    if (const auto* input = std::get_if<TerminalInput>(&message)) {
      // With 60 MiB unwritten, a 5 MiB push passes the 64 MiB cap and is refused; a 1-byte push
      // after it is refused too, though it would fit, until the count is back at 0.
      if (queued_input_ == 0) refusing_input_ = false;
      if (refusing_input_ || queued_input_ + input->bytes.size() > kMaxQueuedInput) {
        refusing_input_ = true;
        return Pushed::Full;
      }
      queued_input_ += input->bytes.size();
    }
    messages_.push_back(std::move(message));
  }
  signal();
  return Pushed::Queued;
}

void TerminalQueue::close_sender() {
  {
    std::lock_guard lock(mutex_);
    sender_closed_ = true;
  }
  signal();
}

void TerminalQueue::close_receiver() {
  std::lock_guard lock(mutex_);
  receiver_closed_ = true;
  messages_.clear();
  queued_input_ = 0;
}

TerminalQueue::Taken TerminalQueue::take() {
  // The counter is reset before the messages are taken: a push that lands in between signals again
  // and costs at most an empty wake-up. Reset afterwards, it could swallow the signal of a message
  // still queued.
  std::uint64_t count = 0;
  (void)!::read(wake_.get(), &count, sizeof count);
  std::lock_guard lock(mutex_);
  Taken taken{std::move(messages_), false};
  // A moved-from deque has no specified content, so it is emptied explicitly.
  messages_.clear();
  taken.closed = sender_closed_ && taken.messages.empty();
  return taken;
}

void TerminalQueue::input_done(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  // close_receiver() may already have zeroed the count; the clamp keeps the unsigned value from
  // wrapping.
  queued_input_ -= std::min(bytes, queued_input_);
}

std::uint64_t BuiltinTerminals::insert(std::uint8_t pane_id, std::shared_ptr<TerminalQueue> queue, bool uses_agent) {
  std::shared_ptr<TerminalQueue> replaced;
  std::uint64_t token = 0;
  {
    std::lock_guard lock(mutex_);
    token = next_token_++;
    auto& entry = entries_[pane_id];
    // Moved out here so that its sender is closed only after the map's lock is released.
    replaced = std::move(entry.queue);
    entry = Entry{std::move(queue), uses_agent, token};
  }
  if (replaced) replaced->close_sender();
  return token;
}

std::optional<BuiltinTerminals::Entry> BuiltinTerminals::take(std::uint8_t pane_id, std::optional<std::uint64_t> token) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(pane_id);
  // A session holding token 3 that ends after a new start registered token 4 gets nothing, and the
  // new entry stays.
  if (it == entries_.end() || (token && it->second.token != *token)) return std::nullopt;
  auto entry = std::move(it->second);
  entries_.erase(it);
  return entry;
}

std::shared_ptr<TerminalQueue> BuiltinTerminals::queue(std::uint8_t pane_id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(pane_id);
  return it == entries_.end() ? nullptr : it->second.queue;
}

bool BuiltinTerminals::any_uses_agent() const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, entry] : entries_) {
    if (entry.uses_agent) return true;
  }
  return false;
}

bool send_builtin_terminal_message(BuiltinTerminals& terminals, std::uint8_t pane_id, BuiltinTerminalMessage message) {
  auto queue = terminals.queue(pane_id);  // pushed outside the registry's lock
  return queue && queue->push(std::move(message)) == TerminalQueue::Pushed::Queued;
}

void close_builtin_terminal(BuiltinTerminals& terminals, std::uint8_t pane_id, std::optional<std::uint64_t> token) {
  auto entry = terminals.take(pane_id, token);
  if (!entry) return;
  (void)entry->queue->push(TerminalClose{});
  entry->queue->close_sender();
}

}  // namespace bq::connection_backend
