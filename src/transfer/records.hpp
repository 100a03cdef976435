#pragma once
// The `transfer-progress` payload.
#include <cstdint>
#include <string>

#include "json/record.hpp"

namespace bq::transfer {

struct TransferProgress {
  std::uint32_t pane_id = 0;
  std::uint32_t file_index = 0;
  std::uint32_t total_files = 0;
  std::uint64_t current_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::string filename;
  std::string progress_text;  // the latest scp line; empty on the SFTP paths
};
const json::RecordSpec<TransferProgress>& record_spec(const TransferProgress*);

}  // namespace bq::transfer
