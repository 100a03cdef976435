#pragma once
// What a page that starts while panes are live needs to take them over as they are: the panes in
// workspace order with their statuses, and the page's own description of its workspace (kinds, names,
// layout), which the page keeps here as it changes. The description is opaque to the backend and lives
// only as long as the process; session.json stays what the page saved for the next start.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "lib/command_table.hpp"

namespace bq::panes {

class WorkspaceNote {
public:
  // Descriptions beyond this are refused (a workspace of 256 panes needs a small part of it).
  static constexpr std::size_t kMaxBytes = 1u << 20;

  void set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  std::optional<std::string> get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
};

// set_live_workspace {workspace}: keeps the page's description.
lib::CommandResult set_live_workspace(const lib::Args& a, lib::CallContext& ctx);
// get_live_workspace: {pane_ids, statuses: [{pane_id, status}], workspace: text or null}.
lib::CommandResult get_live_workspace(const lib::Args& a, lib::CallContext& ctx);

}  // namespace bq::panes
