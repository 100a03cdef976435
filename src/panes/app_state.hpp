#pragma once
// The pane registry: pane ids in workspace order, the id counter, and per pane its running local
// program, its connection status and its open log file. Each field has its own lock; where several are
// held they are taken in the order pane_ids, programs, statuses, log_files, next_id.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "panes/local_pane.hpp"
#include "panes/pane_log.hpp"
#include "panes/pane_status.hpp"

namespace bq::panes {

struct AppState {
  // Terminal and file panes alike, in workspace order (restore_panes may repeat an id).
  std::mutex pane_ids_mutex;
  std::vector<std::uint8_t> pane_ids;

  // The running program of each local terminal pane: where its input and resizes go. Removing an
  // entry ends that program.
  std::mutex programs_mutex;
  std::map<std::uint8_t, std::unique_ptr<LocalPane>> programs;

  // Connection status of each local pane; shared with the pane threads.
  const std::shared_ptr<StatusBoard> statuses = std::make_shared<StatusBoard>();

  // The open log of each terminal pane; a pane's program appends through the handle it was given.
  std::mutex log_files_mutex;
  std::map<std::uint8_t, std::shared_ptr<PaneLog>> log_files;

  // The id the next new pane receives, unless that id is still live.
  std::mutex next_id_mutex;
  std::uint8_t next_id = 0;
};

}  // namespace bq::panes
