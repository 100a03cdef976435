// Compiling the replace rules and applying them to one run of text.
#include <gtest/gtest.h>

#include "settings/app_settings.hpp"
#include "terminal_transform/replace_text.hpp"
#include "unit/terminal_transform/transform_harness.hpp"

namespace bq::terminal_transform::test {
namespace {

// apply_replace_rules returns false when the run is to stay as it came, and the pieces aren't used
// then; the input is returned instead. Otherwise the new text is the pieces joined in order.
std::string rewrite(std::vector<RuleSpec> rules, std::string_view text) {
  const auto set = build_rule_set(rules);
  std::vector<TextPiece> pieces;
  if (!apply_replace_rules(*set, text, piece_width(text), pieces)) return std::string(text);
  std::string out;
  for (const auto& p : pieces) out += p.text;
  return out;
}

struct RuleCase {
  const char* name;
  std::vector<RuleSpec> rules;
  const char* input;
  const char* expected;
};

// After the pattern and replacement, the first flag makes the rule a regular expression and the
// second enables it. In "axxb" the pattern x* matches the empty string before a, then "xx", then
// the empty string at the end; the empty match right after "xx" doesn't count, which gives
// "-a-b-". "$1b" names a group called 1b, which doesn't exist, so it yields nothing; the braces in
// "${1}b" end the name early.
const RuleCase kCases[] = {
    {"literal, every occurrence", {{"ab", "X"}}, "ab-ab-a", "X-X-a"},
    {"literal takes dollar signs as written", {{"ab", "$1$$"}}, "ab", "$1$$"},
    {"literal special characters are plain", {{"a.b", "X"}}, "a.b axb", "X axb"},
    {"regex with a numbered group", {{"(\\d+)ms", "$1 milliseconds", true}}, "took 15ms", "took 15 milliseconds"},
    {"regex with a braced group and text after it", {{"(a)", "${1}b", true}}, "a", "ab"},
    {"a group name runs on over letters", {{"(a)", "$1b", true}}, "a", ""},
    {"named group, both spellings", {{"(?P<x>a)(?<y>b)", "${y}$x", true}}, "ab", "ba"},
    {"two dollar signs make one", {{"a", "$$1", true}}, "a", "$1"},
    {"a lone dollar sign is literal", {{"a", "$ and $-", true}}, "a", "$ and $-"},
    {"a group that did not take part is empty", {{"(a)|(b)", "[$1$2]", true}}, "ab", "[a][b]"},
    {"a group that does not exist is empty", {{"a", "[$5${nope}]", true}}, "a", "[]"},
    {"case-sensitive by default", {{"abc", "X", true}}, "ABC abc", "ABC X"},
    {"flags in the pattern", {{"(?i)abc", "X", true}}, "ABC abc", "X X"},
    {"empty matches, not right after a match", {{"x*", "-", true}}, "axxb", "-a-b-"},
    {"anchors see the whole run", {{"^a", "X", true}}, "aaa", "Xaa"},
    {"rules apply in order, each to the result of the ones before", {{"a", "bb"}, {"bb", "c"}}, "ab", "cb"},
    {"disabled and empty rules are skipped", {{"a", "X", false, false}, {"", "Y"}, {"b", "Z"}}, "ab", "aZ"},
    {"an invalid pattern is skipped, the others apply", {{"(unclosed", "X", true}, {"a", "Y"}}, "a(unclosed", "Y(unclosed"},
    {"unicode text", {{"日本", "にほん"}}, "日本語", "にほん語"},
    {"a token is masked", {{"ghp_[A-Za-z0-9]{8}", "********", true}}, "token ghp_abcd1234 ok", "token ******** ok"},
};

TEST(RuleSet, CasesApplyAsDescribed) {
  for (const auto& c : kCases) EXPECT_EQ(rewrite(c.rules, c.input), c.expected) << c.name;
}

// Of the five rules, "a" and "f+" stay. The others go for an empty pattern, for being disabled,
// and for a pattern that doesn't compile.
TEST(RuleSet, OnlyUsableRulesAreKept) {
  const auto set = build_rule_set(std::vector<RuleSpec>{{"a", "b"}, {"", "x"}, {"c", "d", false, false}, {"[", "e", true}, {"f+", "g", true}});
  EXPECT_EQ(set->size(), 2u);
  EXPECT_TRUE(build_rule_set(std::vector<RuleSpec>{})->empty());
}

// The dialog's verdict on a pattern is the engine's own: what it flags is exactly what output skips.
TEST(RuleSet, APatternErrorIsReportedExactlyWhenTheRuleIsSkipped) {
  const struct {
    const char* pattern;
    bool valid;
  } cases[] = {
      {"(\\d+)ms", true},         {"(?i)abc", true},     {"(?<name>a)", true},       {"[", false},
      {"(a", false},               {"a)", false},         {"(?=lookahead)", false},   {"a{2,1}", false},
      {"\\", false},              {"x**", false},        {"[z-a]", false},           {"", true},
  };
  // Puts the same pattern to both pattern_error and CompiledRule::compile, so the two can't drift
  // apart unnoticed. An error must also come with a message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto error = pattern_error(c.pattern);
    EXPECT_EQ(!error.has_value(), c.valid);
    if (error) {
      EXPECT_FALSE(error->empty());
    }
    const bool kept = CompiledRule::compile(ReplaceRuleText{c.pattern, "X", true, true}) != nullptr;
    // The empty pattern is the exception: it is no error, yet a rule with it isn't usable, so the
    // two answers aren't compared for it.
    if (*c.pattern != '\0') {
      EXPECT_EQ(kept, c.valid);
    }
  }
}

TEST(RuleSet, TheSnapshotIsBuiltStraightFromTheSettingsRecord) {
  settings::AppSettings app;
  app.replace_rules = {{1, "secret", false, "******", true}, {2, "(x+)", true, "<$1>", true}, {3, "off", false, "on", false}};
  app.ignore_scrollback_clear = false;
  const auto snapshot = make_transform_settings(app.replace_rules, app.ignore_scrollback_clear);
  EXPECT_EQ(snapshot->rules->size(), 2u);
  EXPECT_FALSE(snapshot->ignore_scrollback_clear);
  std::vector<TextPiece> pieces;
  // 13 is the width of the text in columns: 6 + 1 + 2 + 1 + 3.
  ASSERT_TRUE(apply_replace_rules(*snapshot->rules, "secret xx off", 13, pieces));
  std::string out;
  for (const auto& p : pieces) out += p.text;
  EXPECT_EQ(out, "****** <xx> off");
}

// For "abbcd", a is source column 0, bb is 1 to 3 with the end excluded, c is 3 and d is 4. XXXX
// takes screen columns 1 to 4, so screen column 3 is two cells into four, half of the two source
// columns: 1 + 1 = 2.
TEST(RuleSet, PiecesKnowTheSourceColumnsTheyStandFor) {
  const auto set = build_rule_set(std::vector<RuleSpec>{{"bb", "XXXX"}, {"d", ""}});
  std::vector<TextPiece> pieces;
  ASSERT_TRUE(apply_replace_rules(*set, "abbcd", 5, pieces));
  // The text left between matches keeps the pieces it is made of.
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0].text, "a");
  EXPECT_EQ(pieces[1].text, "XXXX");
  EXPECT_EQ(pieces[1].src_start, 1);
  EXPECT_EQ(pieces[1].src_end, 3);
  EXPECT_EQ(pieces[2].text, "c");
  EXPECT_EQ(pieces[2].src_start, 3);
  // A match replaced with nothing still leaves a piece, so the source column of the deleted d
  // stays accounted for.
  EXPECT_EQ(pieces[3].text, "");
  EXPECT_EQ(pieces[3].src_start, 4);
  EXPECT_EQ(pieces[3].src_end, 5);
  // Inside a replaced piece the source columns are shared out in proportion.
  EXPECT_EQ(source_column_at(pieces, 3), 2);
}

// Twelve doublings would turn 1000 characters into 4,096,000. The whole run must then come back
// unchanged, not rewritten by the first few rules.
TEST(RuleSet, RulesThatMultiplyTheTextLeaveTheRunAsItCame) {
  std::vector<RuleSpec> rules;
  for (int i = 0; i < 12; ++i) rules.push_back({"a", "aa"});  // 4096 times as long in the end
  const std::string text(1000, 'a');
  // Compared inside EXPECT_TRUE so that a failure doesn't print both long strings.
  EXPECT_TRUE(rewrite(rules, text) == text);
  // Two doublings of three characters: 3, 6, 12.
  EXPECT_EQ(rewrite({{"a", "aa"}, {"a", "aa"}}, "aaa"), std::string(12, 'a'));  // moderate growth is fine
}

TEST(RuleSet, MatchingIsLinearOnHostileInput) {
  // A pattern that backtracking engines take exponential time on.
  const auto set = build_rule_set(std::vector<RuleSpec>{{"(a+)+$", "X", true}});
  std::vector<TextPiece> pieces;
  // The "!" at the end keeps $ from matching after the a's, so no match exists and the call must
  // return false. A backtracking engine would try the ways of splitting the a's between the two
  // plus signs before giving up.
  const std::string text = std::string(20000, 'a') + "!";
  EXPECT_FALSE(apply_replace_rules(*set, text, static_cast<int>(text.size()), pieces));
}

}  // namespace
}  // namespace bq::terminal_transform::test
