/*
 * Gives each request a shared Cancellation at its begin and forgets it at its end. The end passes
 * that same pointer back, so a late end can't remove a newer request that has taken over the key.
 */
#include "assistant/active_requests.hpp"

#include <utility>

namespace bq::assistant {

std::shared_ptr<Cancellation> ActiveRequests::begin_chat(const std::string& request_id) {
  std::lock_guard lock(mutex_);
  auto [it, inserted] = chats_.try_emplace(request_id, nullptr);
  if (!inserted) return nullptr;
  it->second = std::make_shared<Cancellation>();
  return it->second;
}

void ActiveRequests::end_chat(const std::string& request_id, const std::shared_ptr<Cancellation>& c) {
  std::lock_guard lock(mutex_);
  if (auto it = chats_.find(request_id); it != chats_.end() && it->second == c) chats_.erase(it);
}

bool ActiveRequests::cancel_chat(const std::string& request_id) {
  std::shared_ptr<Cancellation> c;
  {
    std::lock_guard lock(mutex_);
    auto it = chats_.find(request_id);
    // A cancelled chat stays in the map until end_chat, so its id remains taken and a second
    // cancel returns false.
    if (it == chats_.end() || it->second->cancelled()) return false;
    // This copy keeps the object alive if end_chat erases the entry before cancel runs.
    c = it->second;
  }
  c->cancel();
  return true;
}

std::shared_ptr<Cancellation> ActiveRequests::begin_autocomplete(std::uint8_t pane_id) {
  auto next = std::make_shared<Cancellation>();
  std::shared_ptr<Cancellation> older;
  {
    std::lock_guard lock(mutex_);
    // Swapping under one lock leaves no moment in which the pane has two current requests or none.
    older = std::exchange(completions_[pane_id], next);
  }
  if (older) older->cancel();
  return next;
}

void ActiveRequests::end_autocomplete(std::uint8_t pane_id, const std::shared_ptr<Cancellation>& c) {
  std::lock_guard lock(mutex_);
  if (auto it = completions_.find(pane_id); it != completions_.end() && it->second == c) completions_.erase(it);
}

bool ActiveRequests::cancel_autocomplete(std::uint8_t pane_id) {
  std::shared_ptr<Cancellation> c;
  {
    std::lock_guard lock(mutex_);
    auto it = completions_.find(pane_id);
    if (it == completions_.end()) return false;
    // Unlike a chat, the entry goes at once; the request's own end_autocomplete then finds nothing
    // to erase.
    c = std::move(it->second);
    completions_.erase(it);
  }
  c->cancel();
  return true;
}

}  // namespace bq::assistant
