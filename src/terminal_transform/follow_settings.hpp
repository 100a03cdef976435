#pragma once
// The transformer's settings snapshot, kept in step with the settings store: the replace rules are
// compiled once per change and shared by every pane.
#include <memory>

#include "terminal_transform/rule_set.hpp"

namespace bq::settings {
class SettingsState;
}

namespace bq::terminal_transform {

// A cell that holds the snapshot of the current settings now and is republished on every replace.
// It stops following when the last holder lets it go.
std::shared_ptr<TransformSettingsCell> follow_settings(settings::SettingsState& settings);

}  // namespace bq::terminal_transform
