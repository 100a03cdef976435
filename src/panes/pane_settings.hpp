#pragma once
// The settings a pane reads when its program starts. The one place that takes them from the settings
// state.
#include <cstddef>
#include <memory>

#include "settings/api.hpp"

namespace bq::settings {
class SettingsState;
}

namespace bq::panes {

struct PaneSettings {
  std::size_t read_size = 128;  // bytes per read of a local pane's output, 1..65536
  settings::TerminalBackend terminal_backend = settings::TerminalBackend::SystemOpenSsh;
};

PaneSettings read_pane_settings(const settings::SettingsState* state);

}  // namespace bq::panes
