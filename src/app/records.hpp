#pragma once
// The JSON records of the application core: the window-size file, the app-info answer and the
// element of refresh_demo_terminals' `panes`.
#include <cstdint>
#include <string>

#include "json/record.hpp"

namespace bq::app {

// Content of window-size.json: the inner size of the main window in physical pixels.
struct WindowSizeState {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const WindowSizeState&) const = default;
};
const json::RecordSpec<WindowSizeState>& record_spec(const WindowSizeState*);

// Answer of get_app_info; its keys are written in alphabetical order.
struct AppInfo {
  std::string authors;
  std::string name;
  std::string version;
};
const json::RecordSpec<AppInfo>& record_spec(const AppInfo*);

// The demonstration mode has no native side: any object (or an empty array) is one of these.
struct DemoTerminalPane {};
const json::RecordSpec<DemoTerminalPane>& record_spec(const DemoTerminalPane*);

}  // namespace bq::app
