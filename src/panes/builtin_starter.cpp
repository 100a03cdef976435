#include "panes/builtin_starter.hpp"

#include <mutex>

namespace bq::panes {
namespace {

struct Slot {
  std::mutex mutex;  // guards starter only; never held while it runs
  BuiltinPaneStarter starter;
};

Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

void set_builtin_pane_starter(BuiltinPaneStarter starter) {
  std::lock_guard lock(slot().mutex);
  slot().starter = std::move(starter);
}

std::expected<std::unique_ptr<PaneProgram>, std::string> start_builtin_pane(BuiltinPaneStart start) {
  BuiltinPaneStarter starter;
  {
    std::lock_guard lock(slot().mutex);
    starter = slot().starter;
  }
  if (!starter) return std::unexpected(std::string("the built-in SSH terminal is not available in this build"));
  return starter(std::move(start));
}

}  // namespace bq::panes
