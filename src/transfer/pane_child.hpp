#pragma once
// A local child of a transfer step (`cp`, scp without a progress meter) that the pane's cancel can end:
// registered for the pane like scp's progress runs, so `cancel_transfer` and closing the pane end its
// process group. A step whose command was cancelled before it started never starts; a cancel that
// lands while it is being registered ends it at once.
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "transfer/openssh_command.hpp"
#include "transfer/transfer_registry.hpp"

namespace bq::transfer {

struct PaneChildRun {
  std::optional<std::uint32_t> pane_id;       // none: a plain child nobody can cancel
  const std::atomic<bool>* cancel = nullptr;  // the command's flag
  TransferRegistry* registry = nullptr;       // where a pane's child is registered for cancel_transfer
};

struct PaneChildResult {
  bool ok = false;
  std::string err;  // the child's error output (its last 64 KiB)
};

// Runs `argv` to its end. Errors: the child could not start, or "Transfer cancelled".
[[nodiscard]] std::expected<PaneChildResult, std::string> run_pane_child(const Argv& argv, const PaneChildRun& run);

}  // namespace bq::transfer
