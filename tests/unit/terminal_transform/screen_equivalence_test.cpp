// Recorded terminal sessions through the transformer, checked with the front end's own terminal
// emulator: with no rule the screen is exactly the one the program drew, however the stream is cut
// into reads; with rules, the screen is the one the program would have drawn had it written the
// replacement text itself.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/screen_model.hpp"
#include "unit/terminal_transform/transform_harness.hpp"

namespace bq::terminal_transform::test {
namespace {

const char* const kFixtures[] = {"bash_session", "progress", "editor", "ls_color"};

std::string load_fixture(std::string_view name) {
  const auto path = std::filesystem::path(BQ_SOURCE_DIR) / "tests/unit/terminal_transform/fixtures" / fmt::format("{}.raw", name);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::vector<bq::test::Screen> render(const std::vector<std::string>& streams) {
  std::vector<bq::test::ScreenJob> jobs;
  for (const auto& s : streams) jobs.push_back({80, 24, {s}});
  auto screens = bq::test::render_screens(jobs);
  if (!screens) ADD_FAILURE() << screens.error();
  return screens.value_or(std::vector<bq::test::Screen>(streams.size()));
}

TEST(ScreenEquivalence, WithoutRulesTheOutputIsTheInputAtEveryCut) {
  for (const char* name : kFixtures) {
    const std::string raw = load_fixture(name);
    ASSERT_FALSE(raw.empty()) << name;
    // Only the scrollback erase goes (it is ignored by default); the display erase is still there,
    // as the flag that stands for it.
    const std::string expected = replace_all(raw, "\x1b[3J", "");
    EXPECT_EQ(transform_in_pieces(raw, {}), expected) << name;
    for (std::size_t cut = 0; cut <= raw.size(); ++cut)
      ASSERT_EQ(transform_in_pieces(raw, {cut}), expected) << name << " cut at " << cut;
    std::vector<std::size_t> every_byte;
    for (std::size_t cut = 1; cut < raw.size(); ++cut) every_byte.push_back(cut);
    EXPECT_EQ(transform_in_pieces(raw, every_byte), expected) << name << " fed byte by byte";
    // Rules that never match change nothing either.
    EXPECT_EQ(transform_in_pieces(raw, {raw.size() / 2}, {{"no such text", "x"}, {"[0-9]{40}", "y", true}}), expected) << name;
  }
}

TEST(ScreenEquivalence, WithoutRulesTheEmulatorShowsTheSameScreen) {
  std::vector<std::string> streams;
  for (const char* name : kFixtures) {
    const std::string raw = load_fixture(name);
    streams.push_back(raw);
    streams.push_back(transform_in_pieces(raw, {raw.size() / 3, raw.size() / 2}));
  }
  const auto screens = render(streams);
  for (std::size_t i = 0; i + 1 < screens.size(); i += 2) {
    EXPECT_EQ(screens[i], screens[i + 1]) << kFixtures[i / 2] << "\nprogram:\n"
                                          << bq::test::describe(screens[i]) << "transformed:\n"
                                          << bq::test::describe(screens[i + 1]);
  }
}

struct RuleCase {
  const char* fixture;
  RuleSpec rule;
  bool changes_screen;  // false where the text only shows on the alternate screen
};

const RuleCase kRuleCases[] = {
    {"progress", {"foo.tar.gz", "f.tgz"}, true},
    {"progress", {"foo.tar.gz", "foo-archive.tar.gz"}, true},
    {"progress", {"layer b", "layer-bravo"}, true},
    {"progress", {"Progress:", "Done:"}, true},
    {"bash_session", {"user@host", "me"}, true},
    {"bash_session", {"user@host", "someone@somewhere.example"}, true},
    {"bash_session", {"line 2", "L2"}, true},
    {"ls_color", {"README.md", "R.md"}, true},
    {"ls_color", {"a-rather-long-file-name", "long"}, true},
    {"editor", {"hello", "HELLO THERE"}, false},
};

TEST(ScreenEquivalence, WithRulesTheScreenIsAsIfTheProgramHadWrittenTheReplacement) {
  std::vector<std::string> streams;
  for (const auto& c : kRuleCases) {
    const std::string raw = load_fixture(c.fixture);
    streams.push_back(c.changes_screen ? replace_all(raw, c.rule.from, c.rule.to) : raw);
    streams.push_back(transform_in_pieces(raw, {}, {c.rule}));
  }
  const auto screens = render(streams);
  for (std::size_t i = 0; i + 1 < screens.size(); i += 2) {
    const auto& c = kRuleCases[i / 2];
    EXPECT_EQ(screens[i].lines, screens[i + 1].lines)
        << c.fixture << ": " << c.rule.from << " -> " << c.rule.to << "\nexpected:\n"
        << bq::test::describe(screens[i]) << "transformed:\n" << bq::test::describe(screens[i + 1]);
    EXPECT_EQ(screens[i].cursor_x, screens[i + 1].cursor_x) << c.fixture << ": " << c.rule.from;
    EXPECT_EQ(screens[i].cursor_y, screens[i + 1].cursor_y) << c.fixture << ": " << c.rule.from;
  }
}

}  // namespace
}  // namespace bq::terminal_transform::test
