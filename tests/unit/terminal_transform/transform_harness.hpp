#pragma once
// Shared helpers of the output transformer's tests: running a stream through a transformer in given
// pieces, and writing the result the way the screen receives it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "terminal_transform/api.hpp"

namespace bq::terminal_transform::test {

struct RuleSpec {
  std::string from;
  std::string to;
  bool use_regex = false;
  bool enabled = true;
};

inline std::shared_ptr<TransformSettingsCell> settings_with(std::vector<RuleSpec> rules, bool ignore_scrollback_clear = true) {
  auto cell = std::make_shared<TransformSettingsCell>();
  cell->publish(make_transform_settings(rules, ignore_scrollback_clear));
  return cell;
}

// The chunks as the screen receives them: an erase flag becomes the erase it stands for, in place.
inline std::string as_screen_bytes(const std::vector<TransformedChunk>& chunks) {
  std::string out;
  for (const auto& chunk : chunks) {
    if (chunk.clear_screen) out += "\x1b[2J";
    out += chunk.data;
  }
  return out;
}

struct Harness {
  explicit Harness(std::vector<RuleSpec> rules = {}, PaneSize size = {80, 24}, bool ignore_scrollback_clear = true)
      : settings(settings_with(std::move(rules), ignore_scrollback_clear)),
        size_cell(std::make_shared<PaneSizeCell>(size)),
        transformer(settings, size_cell) {}

  std::vector<TransformedChunk> feed(std::string_view bytes) { return transformer.feed(bytes); }
  std::string feed_screen(std::string_view bytes) { return as_screen_bytes(transformer.feed(bytes)); }

  std::shared_ptr<TransformSettingsCell> settings;
  std::shared_ptr<PaneSizeCell> size_cell;
  OutputTransformer transformer;
};

// The whole stream fed in the pieces that `cuts` (ascending byte offsets) make.
inline std::string transform_in_pieces(std::string_view stream, const std::vector<std::size_t>& cuts,
                                       std::vector<RuleSpec> rules = {}, PaneSize size = {80, 24}) {
  Harness h(std::move(rules), size);
  std::string out;
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    out += h.feed_screen(stream.substr(at, cut - at));
    at = cut;
  }
  out += h.feed_screen(stream.substr(at));
  return out;
}

}  // namespace bq::terminal_transform::test
