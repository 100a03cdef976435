/*
 * Bridges the settings store to a cell: whenever the store calls back, the rules are compiled into
 * a new snapshot and published there.
 */
#include "terminal_transform/follow_settings.hpp"

#include "settings/api.hpp"

namespace bq::terminal_transform {

std::shared_ptr<TransformSettingsCell> follow_settings(settings::SettingsState& settings) {
  auto cell = std::make_shared<TransformSettingsCell>();
  // A weak pointer keeps the subscription from owning the cell.
  settings.subscribe([weak = std::weak_ptr<TransformSettingsCell>(cell)](const settings::AppSettings& s) {
    if (const auto target = weak.lock()) {
      target->publish(make_transform_settings(s.replace_rules, s.ignore_scrollback_clear));
    }
  });
  return cell;
}

}  // namespace bq::terminal_transform
