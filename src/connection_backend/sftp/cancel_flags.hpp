#pragma once
// The cancel flags of each pane's running transfers. A pane may run several transfers at once: a
// cancel sets every flag of the pane, and each transfer unregisters only its own flag, so one that
// ends first cannot make a later cancel miss the other.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace bq::sftp {

using TransferCancelFlag = std::shared_ptr<std::atomic<bool>>;

class TransferCancelFlags {
public:
  // A new flag, false, registered for the pane; already set once the program is ending.
  TransferCancelFlag register_flag(std::uint32_t pane_id);
  // Removes this flag only; the pane's other flags stay.
  void unregister_flag(std::uint32_t pane_id, const TransferCancelFlag& flag);
  // Sets and removes every flag of the pane; false when it had none.
  bool cancel(std::uint32_t pane_id);
  std::size_t count(std::uint32_t pane_id) const;

  // The end of the program: sets and removes every flag of every pane, and every later flag is born set.
  void cancel_all();
  // Waits up to `timeout` until every registered flag has been unregistered (a cancelled flag too),
  // that is until every transfer has ended and cleaned up; false when some are still running.
  bool wait_all_ended(std::chrono::milliseconds timeout);

private:
  mutable std::mutex mutex_;  // guards the members below; held for map operations only
  std::unordered_map<std::uint32_t, std::vector<TransferCancelFlag>> flags_;
  std::size_t registered_ = 0;  // flags not yet unregistered, cancelled ones included
  bool ending_ = false;
  std::condition_variable all_ended_;
};

// Registers on construction, unregisters its own flag on destruction, whatever way the transfer ends.
class CancelFlagScope {
public:
  CancelFlagScope(TransferCancelFlags& flags, std::uint32_t pane_id)
      : flags_(flags), pane_id_(pane_id), flag_(flags.register_flag(pane_id)) {}
  ~CancelFlagScope() { flags_.unregister_flag(pane_id_, flag_); }
  CancelFlagScope(const CancelFlagScope&) = delete;
  CancelFlagScope& operator=(const CancelFlagScope&) = delete;
  const std::atomic<bool>& flag() const noexcept { return *flag_; }

private:
  TransferCancelFlags& flags_;
  std::uint32_t pane_id_;
  TransferCancelFlag flag_;
};

}  // namespace bq::sftp
