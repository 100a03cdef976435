/*
 * Tracks each connection's Slot by stage: the http and hello lists hold raw pointers, stalest
 * first, while pages are only counted. A Slot goes from admit through upgraded to admitted, and a
 * full list gives up its front entry. One mutex guards the stages, lists and page count, and each
 * Slot shares ownership of the ConnectionSlots, so that mutex outlives it.
 */
#include "bridge/connection_slots.hpp"

#include <utility>

#include "base/diag.hpp"

namespace bq::bridge {

std::shared_ptr<ConnectionSlots> ConnectionSlots::make(Limits limits) {
  return std::shared_ptr<ConnectionSlots>(new ConnectionSlots(limits));
}

ConnectionSlots::Slot::Slot(std::shared_ptr<ConnectionSlots> owner, std::function<void()> close)
    : owner_(std::move(owner)), close_(std::move(close)) {}

ConnectionSlots::Slot::~Slot() {
  std::lock_guard lock(owner_->mutex_);
  owner_->leave(*this);
}

void ConnectionSlots::Slot::upgraded(std::function<void()> close) {
  std::function<void()> to_call;
  {
    std::lock_guard lock(owner_->mutex_);
    if (stage_ == Stage::closed) {
      to_call = std::move(close);  // pushed out before it got this far
    } else {
      // at_ still points into the http list, so that entry must go before at_ is overwritten.
      owner_->leave(*this);
      to_call = owner_->make_room(Stage::hello);
      stage_ = Stage::hello;
      at_ = owner_->hello_.insert(owner_->hello_.end(), this);
      close_ = std::move(close);
    }
  }
  // Called after the lock is released, since a close that destroyed a Slot here would lock the
  // same mutex again.
  if (to_call) to_call();
}

bool ConnectionSlots::Slot::admitted() {
  std::lock_guard lock(owner_->mutex_);
  if (stage_ == Stage::closed) return false;
  // Leaving first marks the slot closed, so a refusal below leaves the destructor nothing to undo.
  owner_->leave(*this);
  if (owner_->pages_ >= owner_->limits_.pages) {
    base::diag("bridge", "too many pages connected; closing the new one");
    return false;
  }
  ++owner_->pages_;
  stage_ = Stage::page;
  close_ = nullptr;  // a page is never pushed out
  return true;
}

void ConnectionSlots::Slot::asked() {
  std::lock_guard lock(owner_->mutex_);
  // splice keeps at_ valid while moving the entry to the fresh end.
  if (stage_ == Stage::http) owner_->http_.splice(owner_->http_.end(), owner_->http_, at_);
}

std::unique_ptr<ConnectionSlots::Slot> ConnectionSlots::admit(std::function<void()> close) {
  std::unique_ptr<Slot> slot(new Slot(shared_from_this(), std::move(close)));
  std::function<void()> pushed_out;
  {
    std::lock_guard lock(mutex_);
    pushed_out = make_room(Stage::http);
    slot->at_ = http_.insert(http_.end(), slot.get());
  }
  if (pushed_out) pushed_out();
  return slot;
}

std::size_t ConnectionSlots::count(Stage stage) const {
  std::lock_guard lock(mutex_);
  switch (stage) {
    case Stage::http: return http_.size();
    case Stage::hello: return hello_.size();
    case Stage::page: return pages_;
    case Stage::closed: break;
  }
  return 0;
}

bool ConnectionSlots::flush_reports() {
  // Both reports must be flushed, so neither call stands where || could skip it.
  const bool http_left = http_pushed_.flush();
  return hello_pushed_.flush() || http_left;
}

std::function<void()> ConnectionSlots::make_room(Stage stage) {
  auto& list = list_of(stage);
  const std::size_t limit = stage == Stage::http ? limits_.http : limits_.hello;
  // With a limit of 16, the 17th connection pushes out the front one; an empty list, possible with
  // a limit of 0, has none to give.
  if (list.size() < limit || list.empty()) return nullptr;
  (stage == Stage::http ? http_pushed_ : hello_pushed_).note();
  Slot& out = *list.front();
  list.pop_front();
  out.stage_ = Stage::closed;
  return std::exchange(out.close_, nullptr);
}

void ConnectionSlots::leave(Slot& slot) {
  switch (slot.stage_) {
    case Stage::http:
    case Stage::hello: list_of(slot.stage_).erase(slot.at_); break;
    case Stage::page: --pages_; break;
    case Stage::closed: break;
  }
  slot.stage_ = Stage::closed;
}

}  // namespace bq::bridge
