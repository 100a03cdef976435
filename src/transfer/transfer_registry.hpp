#pragma once
// The running transfer processes of each pane, in the order they were registered, so that a cancel
// can end them. An entry keeps the child's handle: a signal goes through its pidfd to its own process
// group, never to a bare pid that may have been reused.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/spawn.hpp"

namespace bq::transfer {

// A child shared by the runner that waits for it and the cancel that may end it.
class TransferProcess {
public:
  explicit TransferProcess(platform::OwnedChild child) : child_(std::move(child)), pid_(child_.pid()) {}
  std::uint32_t pid() const noexcept { return static_cast<std::uint32_t>(pid_); }
  // Ends the child's group (SIGTERM, SIGKILL after `grace`) and reaps it; nothing once reaped.
  // Marks the process as cancelled either way, so its runner reports a cancel, not a failure.
  void end(std::chrono::milliseconds grace);
  // SIGKILL to the child's group without waiting: its runner reaps it. Marks it cancelled too.
  void kill_now();
  // SIGTERM to the child's group without waiting (the end of the program kills what is left of it).
  // Marks it cancelled too.
  void terminate();
  bool cancelled() const;
  // Waits up to `timeout` for the child; its status once it ended and was reaped.
  std::optional<platform::ExitStatus> wait_for(std::chrono::milliseconds timeout);
  bool has_exited() const;

private:
  mutable std::mutex mutex_;  // OwnedChild is not shared-safe: every use goes through here
  platform::OwnedChild child_;
  pid_t pid_;
  bool cancelled_ = false;
};

class TransferRegistry {
public:
  // Once the program is ending, the process is ended at once instead.
  void add(std::uint32_t pane_id, std::shared_ptr<TransferProcess> process);
  // Removes every entry of that process id; the pane's entry goes with its last process.
  void remove(std::uint32_t pane_id, std::uint32_t pid);
  // Takes the pane's whole list (for a cancel); empty when it has none.
  std::vector<std::shared_ptr<TransferProcess>> take(std::uint32_t pane_id);
  // The pane's process ids in registration order.
  std::vector<std::uint32_t> pids(std::uint32_t pane_id) const;
  // The end of the program: takes every pane's list and ends each process as a cancel would, and
  // every later process is ended as soon as it is added.
  void end_all();

private:
  mutable std::mutex mutex_;  // guards panes_ and ending_; held for map operations only
  bool ending_ = false;
  std::unordered_map<std::uint32_t, std::vector<std::shared_ptr<TransferProcess>>> panes_;
};

}  // namespace bq::transfer
