/*
 * Checks that replacing the settings publishes a new set of transform settings through a shared
 * cell. The test takes the cell once, replaces the settings, and then reads the same cell both
 * directly and through an OutputTransformer fed with sample text.
 */
#include <gtest/gtest.h>

#include "settings/settings_state.hpp"

namespace bq::settings {
namespace {

TEST(SettingsState, PublishesCompiledRulesOnEveryReplace) {
  SettingsState state;
  auto cell = state.transform_settings();
  const auto before = cell->current();
  ASSERT_NE(before, nullptr);

  AppSettings next = state.copy();
  next.replace_rules.push_back(ReplaceRule{1, "secret", false, "******", true});
  // The flag is flipped from its current value, so the later check cannot pass on a stale
  // snapshot.
  next.ignore_scrollback_clear = !before->ignore_scrollback_clear;
  state.replace(next);

  const auto after = cell->current();
  // This compares pointers: a replace has to publish another object, not alter the one already
  // handed out.
  EXPECT_NE(after, before);
  EXPECT_EQ(after->ignore_scrollback_clear, next.ignore_scrollback_clear);
  // A pane's transformer built on the cell sees the new rule without being rebuilt.
  auto size = std::make_shared<terminal_transform::PaneSizeCell>(terminal_transform::PaneSize{80, 24});
  terminal_transform::OutputTransformer t(cell, size);
  std::string out;
  // Output may come in several chunks, so they are joined before the search.
  for (const auto& chunk : t.feed(std::string_view("my secret\r\n"))) out += chunk.data;
  EXPECT_NE(out.find("******"), std::string::npos) << out;
  EXPECT_EQ(out.find("secret"), std::string::npos) << out;
}

}  // namespace
}  // namespace bq::settings
