/*
 * Pairs each record's JSON keys with member pointers; the unnamed pointer parameter only selects
 * the overload by type.
 */
#include "app/records.hpp"

namespace bq::app {

using json::field;
using json::RecordSpec;

const RecordSpec<WindowSizeState>& record_spec(const WindowSizeState*) {
  // Built on the first call and shared afterwards; the language guarantees a single initialisation
  // even when threads race here.
  static const RecordSpec<WindowSizeState> spec{
      "struct WindowSizeState", {field<&WindowSizeState::width>("width"), field<&WindowSizeState::height>("height")}};
  return spec;
}

const RecordSpec<AppInfo>& record_spec(const AppInfo*) {
  static const RecordSpec<AppInfo> spec{
      "struct AppInfo",
      {field<&AppInfo::authors>("authors"), field<&AppInfo::name>("name"), field<&AppInfo::version>("version")}};
  return spec;
}

const RecordSpec<DemoTerminalPane>& record_spec(const DemoTerminalPane*) {
  static const RecordSpec<DemoTerminalPane> spec{"struct DemoTerminalPane", {}};
  return spec;
}

}  // namespace bq::app
