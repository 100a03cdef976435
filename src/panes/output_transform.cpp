#include "panes/output_transform.hpp"

#include "settings/settings_state.hpp"

namespace bq::panes {
namespace {

// The transformer's view of the settings. Taken once per pane for now; a cell that the settings store
// publishes on every save would let rule changes reach running panes, and plugs in here.
std::shared_ptr<const terminal_transform::TransformSettingsCell> settings_cell(const settings::SettingsState* state) {
  auto cell = std::make_shared<terminal_transform::TransformSettingsCell>();
  const auto current = state ? state->copy() : settings::default_app_settings();
  cell->publish(terminal_transform::make_transform_settings(current.replace_rules, current.ignore_scrollback_clear));
  return cell;
}

}  // namespace

OutputTransform::OutputTransform(const settings::SettingsState* settings, std::shared_ptr<const PaneSizeCell> size)
    : transformer_(settings_cell(settings), std::move(size)) {}

std::vector<OutputPiece> OutputTransform::feed(std::string_view raw) {
  std::vector<OutputPiece> out;
  for (auto& chunk : transformer_.feed(raw)) {
    out.push_back(OutputPiece{std::string(reinterpret_cast<const char*>(chunk.data.data()), chunk.data.size()),
                              chunk.clear_screen, chunk.has_visible_content});
  }
  return out;
}

}  // namespace bq::panes
