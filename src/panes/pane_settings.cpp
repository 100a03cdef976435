#include "panes/pane_settings.hpp"

#include <algorithm>

#include "settings/api.hpp"

namespace bq::panes {

PaneSettings read_pane_settings(const settings::SettingsState* state) {
  const auto pick = [](const settings::AppSettings& s) {
    PaneSettings out;
    out.read_size = static_cast<std::size_t>(std::clamp<std::uint64_t>(s.pty_read_buffer_size, 1, 65536));
    out.terminal_backend = s.terminal_backend;
    return out;
  };
  if (state == nullptr) return pick(settings::default_app_settings());
  return state->read(pick);  // read once, at the program's start: a change applies to later starts
}

}  // namespace bq::panes
