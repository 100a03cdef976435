#include "panes/output_transform.hpp"

#include "settings/settings_state.hpp"

namespace bq::panes {
namespace {

// The settings store publishes the compiled rules on every save, so running panes follow rule changes.
// Without a store (tests), the defaults apply.
std::shared_ptr<const terminal_transform::TransformSettingsCell> settings_cell(const settings::SettingsState* state) {
  if (state != nullptr) return state->transform_settings();
  static const settings::SettingsState defaults;
  return defaults.transform_settings();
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
