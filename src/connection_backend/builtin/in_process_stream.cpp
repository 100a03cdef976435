#include "connection_backend/builtin/in_process_stream.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>

#include "base/sys_error.hpp"

namespace bq::connection_backend {
namespace {
// How long after its last bytes a reader looks for more by itself (a writer for room), and how often.
constexpr auto kLookAgainFor = std::chrono::milliseconds(5);
constexpr auto kLookAgainAfter = std::chrono::microseconds(200);
constexpr auto kStopLookedAt = std::chrono::milliseconds(25);
}  // namespace

std::shared_ptr<InProcessStream> InProcessStream::make() {
  platform::UniqueFd signal(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!signal) return nullptr;
  return std::shared_ptr<InProcessStream>(new InProcessStream(std::move(signal)));
}

InProcessStream::InProcessStream(platform::UniqueFd signal) : signal_(std::move(signal)) {}

std::span<std::byte> InProcessStream::Ring::room() {
  if (full()) return {};
  const std::size_t tail = (head + size) % capacity;
  const std::size_t end = tail >= head ? capacity : head;
  return {bytes.get() + tail, end - tail};
}

std::span<std::byte> InProcessStream::Ring::data() {
  return {bytes.get() + head, std::min(size, capacity - head)};
}

void InProcessStream::Ring::removed(std::size_t n) {
  head = (head + n) % capacity;
  size -= n;  // head stays where it is even when empty: the filler may be writing at the tail meanwhile
}

void InProcessStream::signal_worker_locked(bool& waited) {
  if (!waited) return;
  waited = false;
  const std::uint64_t one = 1;
  (void)!::write(signal_.get(), &one, sizeof one);
}

void InProcessStream::clear_worker_signal() {
  std::uint64_t value = 0;
  (void)!::read(signal_.get(), &value, sizeof value);
}

std::span<std::byte> InProcessStream::down_room() {
  std::lock_guard lock(mutex_);
  auto room = down_.room();
  if (room.empty()) worker_waits_room_ = true;
  return room;
}

void InProcessStream::down_commit(std::size_t n) {
  std::lock_guard lock(mutex_);
  down_.added(n);
}

bool InProcessStream::announce(std::size_t at_least) {
  {
    std::lock_guard lock(mutex_);
    if (!user_reading_ || down_.size == 0) return true;
    if (down_.size < at_least) return false;
    user_reading_ = false;
  }
  reader_cv_.notify_one();
  return true;
}

std::span<const std::byte> InProcessStream::up_bytes() {
  std::lock_guard lock(mutex_);
  auto data = up_.data();
  if (data.empty()) worker_waits_bytes_ = true;
  return data;
}

void InProcessStream::up_consume(std::size_t n) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    up_.removed(n);
    wake = std::exchange(user_writing_, false);
  }
  if (wake) writer_cv_.notify_one();
}

void InProcessStream::end_down() {
  {
    std::lock_guard lock(mutex_);
    down_ended_ = true;
  }
  reader_cv_.notify_all();
}

void InProcessStream::worker_gone() {
  {
    std::lock_guard lock(mutex_);
    worker_gone_ = true;
  }
  reader_cv_.notify_all();
  writer_cv_.notify_all();
}

bool InProcessStream::user_gone() const {
  std::lock_guard lock(mutex_);
  return user_gone_;
}

std::expected<std::size_t, std::string> InProcessStream::read_some(std::span<std::byte> into) {
  std::unique_lock lock(mutex_);
  while (down_.size == 0 && !user_gone_ && !down_ended_ && !worker_gone_) {
    // While bytes keep coming the reader looks again after a short sleep of its own instead of
    // having the worker wake it: a wake-up costs the waker tens of microseconds, the worker is the
    // one thread every channel shares, and a stream's next block is rarely far off.
    if (std::chrono::steady_clock::now() - last_bytes_ < kLookAgainFor) {
      lock.unlock();
      std::this_thread::sleep_for(kLookAgainAfter);
      lock.lock();
      continue;
    }
    user_reading_ = true;
    reader_cv_.wait(lock);
  }
  if (user_gone_) return std::unexpected(std::string("connection closed"));
  std::size_t taken = 0;
  // At most two pieces: up to the ring's end, then from its start.
  for (int piece = 0; piece < 2 && taken < into.size(); ++piece) {
    const auto data = down_.data();
    if (data.empty()) break;
    const std::size_t n = std::min(data.size(), into.size() - taken);
    lock.unlock();
    std::memcpy(into.data() + taken, data.data(), n);
    lock.lock();
    down_.removed(n);
    taken += n;
  }
  if (taken > 0) {
    signal_worker_locked(worker_waits_room_);
    last_bytes_ = std::chrono::steady_clock::now();
  }
  return taken;  // 0: the data ended, or the relay went
}

std::size_t InProcessStream::writable_now() const {
  std::lock_guard lock(mutex_);
  return up_.capacity - up_.size;
}

std::expected<void, std::string> InProcessStream::write_all(std::span<const std::byte> data,
                                                           std::chrono::milliseconds stall_limit,
                                                           const std::atomic<bool>* stop) {
  using Clock = std::chrono::steady_clock;
  const bool unlimited = stall_limit == std::chrono::milliseconds::max();
  const std::size_t size = data.size();
  std::unique_lock lock(mutex_);
  while (!data.empty()) {
    const auto deadline = unlimited ? Clock::time_point::max() : Clock::now() + stall_limit;
    while (up_.full() && !user_gone_ && !worker_gone_) {
      if (stop != nullptr && stop->load()) {
        return std::unexpected(std::string(data.size() == size ? kStoppedBefore : kStoppedPartWay));
      }
      // As a reader looks for bytes: while the worker keeps taking them, room comes soon.
      if (Clock::now() - last_room_ < kLookAgainFor) {
        lock.unlock();
        std::this_thread::sleep_for(kLookAgainAfter);
        lock.lock();
        continue;
      }
      user_writing_ = true;
      // A stop is looked at this often while nothing else wakes the writer.
      const auto wake = stop != nullptr ? std::min(deadline, Clock::now() + kStopLookedAt) : deadline;
      if (wake == Clock::time_point::max()) {
        writer_cv_.wait(lock);
        continue;
      }
      if (writer_cv_.wait_until(lock, wake) == std::cv_status::timeout && up_.full() && Clock::now() >= deadline)
        return std::unexpected(std::string(kStalled));
    }
    if (user_gone_) return std::unexpected(std::string("connection closed"));
    if (worker_gone_) return std::unexpected(base::errno_text(EPIPE));
    const auto room = up_.room();
    const std::size_t n = std::min(room.size(), data.size());
    lock.unlock();
    std::memcpy(room.data(), data.data(), n);
    lock.lock();
    up_.added(n);
    data = data.subspan(n);
    last_room_ = Clock::now();
    signal_worker_locked(worker_waits_bytes_);
  }
  return {};
}

void InProcessStream::shutdown() noexcept {
  {
    std::lock_guard lock(mutex_);
    user_gone_ = true;
    worker_waits_bytes_ = true;  // however the worker waits, it must hear of this
    signal_worker_locked(worker_waits_bytes_);
  }
  reader_cv_.notify_all();
  writer_cv_.notify_all();
}

}  // namespace bq::connection_backend
