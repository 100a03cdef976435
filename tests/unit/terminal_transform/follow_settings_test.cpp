/*
 * Checks that a cell made by follow_settings carries each replacement of the settings state
 * through to the text transformers built on it. A test changes a copy of the settings, hands it to
 * replace(), then reads the cell's snapshot or feeds text through a transformer. The copy matters:
 * it keeps the rules already there, where a fresh record would lose them. The last test lets the
 * cell go and replaces the settings once more.
 */
#include <gtest/gtest.h>

#include "settings/api.hpp"
#include "terminal_transform/api.hpp"

namespace bq::terminal_transform {
namespace {

// Runs the text through a new transformer on an 80 by 24 pane and joins the data of the chunks;
// their flags are left out.
std::string transformed(const std::shared_ptr<const TransformSettingsCell>& cell, std::string_view text) {
  auto size = std::make_shared<PaneSizeCell>(PaneSize{80, 24});
  OutputTransformer t(cell, size);
  std::string out;
  for (const auto& chunk : t.feed(text)) out += chunk.data;
  return out;
}

TEST(FollowSettings, StartsFromTheCurrentSettingsAndFollowsEveryReplace) {
  settings::AppSettings start;
  start.replace_rules.push_back(settings::ReplaceRule{1, "alpha", false, "A", true});
  start.ignore_scrollback_clear = false;
  settings::SettingsState state(start);
  auto cell = follow_settings(state);

  const auto before = cell->current();
  ASSERT_NE(before, nullptr);
  EXPECT_FALSE(before->ignore_scrollback_clear);
  EXPECT_EQ(before->rules->size(), 1u);
  // A pane's transformer built on the cell sees a later rule without being rebuilt.
  auto size = std::make_shared<PaneSizeCell>(PaneSize{80, 24});
  // Built before the replacement and fed after it, so the second rule can reach it only through
  // the cell.
  OutputTransformer running(cell, size);

  settings::AppSettings next = state.copy();
  next.replace_rules.push_back(settings::ReplaceRule{2, "secret", false, "******", true});
  next.ignore_scrollback_clear = true;
  state.replace(next);

  const auto after = cell->current();
  EXPECT_NE(after, before);
  EXPECT_TRUE(after->ignore_scrollback_clear);
  std::string out;
  for (const auto& chunk : running.feed(std::string_view("my secret alpha\r\n"))) out += chunk.data;
  EXPECT_NE(out.find("my ****** A"), std::string::npos) << out;
}

// The first rule is switched off and the second is a regular expression with an unclosed group.
// Neither may stop the third, which turns "on" into "Y" while "off" stays.
TEST(FollowSettings, ADisabledOrBrokenRuleLeavesTheOthersWorking) {
  settings::SettingsState state;
  auto cell = follow_settings(state);
  settings::AppSettings next = state.copy();
  next.replace_rules = {settings::ReplaceRule{1, "off", false, "X", false}, settings::ReplaceRule{2, "(", true, "X", true},
                        settings::ReplaceRule{3, "on", false, "Y", true}};
  state.replace(next);
  EXPECT_EQ(transformed(cell, "off on\r\n"), "off Y\r\n");
}

TEST(FollowSettings, ADroppedCellStopsFollowingWithoutHarm) {
  settings::SettingsState state;
  std::weak_ptr<TransformSettingsCell> weak;
  {
    auto cell = follow_settings(state);
    weak = cell;
  }
  // The local pointer was the one owner in this test, so expiry here shows that the listener
  // doesn't keep the cell alive.
  EXPECT_TRUE(weak.expired());
  settings::AppSettings next = state.copy();
  next.replace_rules.push_back(settings::ReplaceRule{1, "x", false, "y", true});
  state.replace(next);  // the listener finds no cell and does nothing
  EXPECT_EQ(state.copy().replace_rules.size(), 1u);
}

}  // namespace
}  // namespace bq::terminal_transform
