/*
 * Passes a start request on to the registered starter, or refuses it when there is none.
 */
#include "panes/builtin_starter.hpp"

namespace bq::panes {

std::expected<std::unique_ptr<PaneProgram>, BuiltinStartRefusal> start_builtin_pane(const BuiltinPanes* panes,
                                                                                   BuiltinPaneStart start) {
  // Calling an empty std::function throws, so it is refused like null.
  if (panes == nullptr || !panes->starter) {
    return std::unexpected(BuiltinStartRefusal{"the built-in SSH terminal is not available in this build", {}});
  }
  return panes->starter(std::move(start));
}

}  // namespace bq::panes
