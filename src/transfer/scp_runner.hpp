#pragma once
// scp on a terminal of its own (24 x 80), so it prints its progress meter; the latest cleaned output
// goes to the page as `transfer-progress` every 250 ms while scp runs. The process is registered for
// the pane, so `cancel_transfer` can end it. The run returns only once scp is reaped, its output read
// to the end and its terminal closed; scp's exit status decides the result.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "transfer/openssh_command.hpp"
#include "transfer/progress.hpp"
#include "transfer/transfer_registry.hpp"

namespace bq::transfer {

// What every event of one run carries besides scp's text.
struct ScpRun {
  std::uint32_t pane_id = 0;
  std::uint32_t file_index = 0;
  std::uint32_t total_files = 1;
  std::string filename;
  std::uint64_t total_bytes = 0;
  // The command's cancel flag: a cancel that came while scp was starting, before it was registered,
  // found nothing to end; it is seen here once scp is registered.
  const std::atomic<bool>* cancel = nullptr;
};

inline constexpr std::chrono::milliseconds kScpProgressInterval{250};

// Runs `command` as given. Errors: "Failed to open PTY: {}", "scp spawn failed: {}", "Failed to clone
// master reader: {}", "Transfer cancelled" (ended by a cancel), "scp failed ({}): {}" (the exit status,
// then scp's last words).
[[nodiscard]] std::expected<void, std::string> run_scp_with_progress(ProgressReporter& progress, const Argv& command,
                                                                     const ScpRun& run, TransferRegistry& registry);

// One file of the parallel upload of items: `scp LOCAL HOST:TARGET`, reported as item `index` of
// `total_files` under the local path.
[[nodiscard]] std::expected<void, std::string> scp_upload_item(ProgressReporter& progress, TransferRegistry& registry,
                                                               const std::string& host,
                                                               std::uint32_t pane_id, std::uint32_t total_files,
                                                               const std::string& local_path, std::uint32_t index,
                                                               const std::string& target_path);

}  // namespace bq::transfer
