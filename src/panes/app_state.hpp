#pragma once
// The pane registry: filled in by the terminal panes area.
namespace bq::panes {
struct AppState {};
}  // namespace bq::panes
