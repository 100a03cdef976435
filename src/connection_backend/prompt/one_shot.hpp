#pragma once
// A channel that carries one value from the answering command to the one waiting connection. Either
// side may go away first: the sender learns it when it sends, the receiver when it waits.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace bq::connection_backend {

// Why a wait ended without a value.
enum class WaitEnd {
  Lost,      // the sender went away without a value (the prompt was withdrawn)
  Stopped,   // the waiting connection was told to stop
  TimedOut,  // the waiter's deadline passed
};

namespace one_shot_detail {
template <class T>
struct Slot {
  std::mutex mutex;
  std::condition_variable_any ready;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace one_shot_detail

template <class T>
class OneShotSender {
public:
  explicit OneShotSender(std::shared_ptr<one_shot_detail::Slot<T>> slot) : slot_(std::move(slot)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      release();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  ~OneShotSender() { release(); }

  // Hands the value over. False when the receiver is gone; the value is then left untouched in `value`,
  // so its owner can wipe it.
  bool send(T& value) {
    if (!slot_) return false;
    auto slot = std::exchange(slot_, nullptr);
    {
      std::lock_guard lock(slot->mutex);
      slot->sender_gone = true;
      if (slot->receiver_gone) return false;
      slot->value.emplace(std::move(value));
    }
    slot->ready.notify_all();
    return true;
  }

private:
  void release() {
    if (!slot_) return;
    auto slot = std::exchange(slot_, nullptr);
    {
      std::lock_guard lock(slot->mutex);
      slot->sender_gone = true;
    }
    slot->ready.notify_all();
  }
  std::shared_ptr<one_shot_detail::Slot<T>> slot_;
};

template <class T>
class OneShotReceiver {
public:
  using Clock = std::chrono::steady_clock;
  explicit OneShotReceiver(std::shared_ptr<one_shot_detail::Slot<T>> slot) : slot_(std::move(slot)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&&) = delete;
  ~OneShotReceiver() {
    if (!slot_) return;
    std::lock_guard lock(slot_->mutex);
    slot_->receiver_gone = true;
  }

  // Waits for the value, until the sender goes, `stop` is requested or `deadline` passes.
  std::pair<std::optional<T>, WaitEnd> wait(std::stop_token stop, std::optional<Clock::time_point> deadline = {}) {
    std::unique_lock lock(slot_->mutex);
    auto done = [&] { return slot_->value.has_value() || slot_->sender_gone; };
    bool finished = deadline ? slot_->ready.wait_until(lock, stop, *deadline, done) : slot_->ready.wait(lock, stop, done);
    if (slot_->value) return {std::exchange(slot_->value, std::nullopt), WaitEnd::Lost};
    if (finished) return {std::nullopt, WaitEnd::Lost};
    return {std::nullopt, stop.stop_requested() ? WaitEnd::Stopped : WaitEnd::TimedOut};
  }

private:
  std::shared_ptr<one_shot_detail::Slot<T>> slot_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot() {
  auto slot = std::make_shared<one_shot_detail::Slot<T>>();
  return {OneShotSender<T>(slot), OneShotReceiver<T>(slot)};
}

}  // namespace bq::connection_backend
