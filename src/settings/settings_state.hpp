#pragma once
// The current settings behind a lock: filled in by the settings area.
namespace bq::settings {
struct SettingsState {};
}  // namespace bq::settings
