/*
 * Ties the JSON keys of the pane records to the struct members that hold their values, and
 * PaneStatus to its words. The overloads take a parameter only to be selected by its type: it is
 * unnamed and never read, so a null pointer will do. Each spec is a function-local static, built
 * on the first call and kept until the program ends, so callers may hold the reference. Keys are
 * separate strings: renaming a member leaves them as they are.
 */
#include "panes/records.hpp"

#include <array>

namespace bq::panes {

using json::field;
using json::RecordSpec;

namespace {
// In the order of PaneStatus's enumerators: Disconnected has the value 2 and its word stands at
// index 2. A new enumerator needs its word at the matching place and a larger array size.
constexpr std::array<std::string_view, 4> kPaneStatusWords{"Connecting", "Connected", "Disconnected", "Error"};
}

// The span views a constant with static storage, so it stays valid after the return.
std::span<const std::string_view> enum_words(PaneStatus) { return kPaneStatusWords; }

const RecordSpec<GridConfig>& record_spec(const GridConfig*) {
  static const RecordSpec<GridConfig> spec{"struct GridConfig",
                                           {field<&GridConfig::rows>("rows"), field<&GridConfig::cols>("cols"),
                                            field<&GridConfig::pane_ids>("pane_ids")}};
  return spec;
}

const RecordSpec<PtyOutputPayload>& record_spec(const PtyOutputPayload*) {
  using P = PtyOutputPayload;
  static const RecordSpec<P> spec{"struct PtyOutputPayload",
                                  {field<&P::pane_id>("pane_id"), field<&P::data>("data"),
                                   field<&P::clear_screen>("clear_screen"),
                                   field<&P::has_visible_content>("has_visible_content")}};
  return spec;
}

const RecordSpec<PaneStatusPayload>& record_spec(const PaneStatusPayload*) {
  using P = PaneStatusPayload;
  static const RecordSpec<P> spec{"struct PaneStatusPayload", {field<&P::pane_id>("pane_id"), field<&P::status>("status")}};
  return spec;
}

const RecordSpec<PasswordPromptPayload>& record_spec(const PasswordPromptPayload*) {
  using P = PasswordPromptPayload;
  static const RecordSpec<P> spec{"struct PasswordPromptPayload",
                                  {field<&P::pane_id>("pane_id"), field<&P::matched>("matched"),
                                   field<&P::matched_text>("matched_text")}};
  return spec;
}

const RecordSpec<PaneLogIncompletePayload>& record_spec(const PaneLogIncompletePayload*) {
  using P = PaneLogIncompletePayload;
  static const RecordSpec<P> spec{"struct PaneLogIncompletePayload",
                                  {field<&P::pane_id>("pane_id"), field<&P::logged_bytes>("logged_bytes"),
                                   field<&P::reason>("reason")}};
  return spec;
}

const RecordSpec<PaneLogMetadata>& record_spec(const PaneLogMetadata*) {
  using P = PaneLogMetadata;
  static const RecordSpec<P> spec{"struct PaneLogMetadata",
                                  {field<&P::size>("size"), field<&P::modified_ms>("modified_ms"),
                                   field<&P::file_name>("file_name"), field<&P::incomplete_after>("incomplete_after")}};
  return spec;
}

const RecordSpec<BatchLogSaveItem>& record_spec(const BatchLogSaveItem*) {
  using P = BatchLogSaveItem;
  // format is bound as a plain string, so this spec lists no allowed words for it.
  static const RecordSpec<P> spec{"struct BatchLogSaveItem",
                                  {field<&P::pane_id>("pane_id"), field<&P::file_name>("file_name"),
                                   field<&P::format>("format")}};
  return spec;
}

}  // namespace bq::panes
