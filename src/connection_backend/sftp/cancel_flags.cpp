#include "connection_backend/sftp/cancel_flags.hpp"

#include <algorithm>

namespace bq::sftp {

TransferCancelFlag TransferCancelFlags::register_flag(std::uint32_t pane_id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  flags_[pane_id].push_back(flag);
  return flag;
}

void TransferCancelFlags::unregister_flag(std::uint32_t pane_id, const TransferCancelFlag& flag) {
  std::lock_guard lock(mutex_);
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

}  // namespace bq::sftp
