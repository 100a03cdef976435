/*
 * Keeps, under one mutex, a map of the flags a cancel can still reach and a separate count of
 * those not yet unregistered. A cancel takes flags out of the map but leaves the count alone, so
 * wait_all_ended still waits for cancelled work to unregister.
 */
#include "connection_backend/sftp/cancel_flags.hpp"

#include <algorithm>

namespace bq::sftp {

TransferCancelFlag TransferCancelFlags::register_flag(std::uint32_t pane_id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  ++registered_;
  // Read under the lock that cancel_all holds to set ending_ and empty the map, so a flag is
  // either taken there or born set.
  flag->store(ending_);
  flags_[pane_id].push_back(flag);
  return flag;
}

void TransferCancelFlags::unregister_flag(std::uint32_t pane_id, const TransferCancelFlag& flag) {
  std::lock_guard lock(mutex_);
  // Counted before the lookup, which finds nothing once a cancel has taken the pane's entry.
  if (--registered_ == 0) all_ended_.notify_all();
  const auto it = flags_.find(pane_id);
  if (it == flags_.end()) return;
  std::erase(it->second, flag);
  if (it->second.empty()) flags_.erase(it);
}

bool TransferCancelFlags::cancel(std::uint32_t pane_id) {
  std::vector<TransferCancelFlag> taken;
  {
    std::lock_guard lock(mutex_);
    const auto node = flags_.extract(pane_id);
    if (!node) return false;
    taken = std::move(node.mapped());
  }
  for (const auto& f : taken) f->store(true);
  return !taken.empty();
}

std::size_t TransferCancelFlags::count(std::uint32_t pane_id) const {
  std::lock_guard lock(mutex_);
  const auto it = flags_.find(pane_id);
  return it == flags_.end() ? 0 : it->second.size();
}

void TransferCancelFlags::cancel_all() {
  decltype(flags_) taken;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    taken.swap(flags_);
  }
  for (const auto& [pane, flags] : taken)
    for (const auto& f : flags) f->store(true);
}

bool TransferCancelFlags::wait_all_ended(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return all_ended_.wait_for(lock, timeout, [&] { return registered_ == 0; });
}

}  // namespace bq::sftp
