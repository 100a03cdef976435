#pragma once
// The user's replace rules as the output transformer uses them: an immutable snapshot with every
// regular expression compiled once, shared by all panes and replaced whole when the settings change.
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}
#include <re2/set.h>

namespace bq::terminal_transform {

// What the transformer reads of one rule; the settings record carries the same field names.
struct ReplaceRuleText {
  std::string from;
  std::string to;
  bool use_regex = false;
  bool enabled = false;
};

// One match of a rule in a text: its byte range and the text that replaces it.
struct RuleMatch {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string replacement;
};

// Why a regular-expression rule's pattern is skipped on output, as the engine words it; nothing when
// it compiles. The settings dialog marks such a rule with this text.
std::optional<std::string> pattern_error(std::string_view from);

class CompiledRule {
public:
  // Fails (returns nullptr) for a disabled rule, an empty `from` or a pattern that does not compile.
  static std::unique_ptr<CompiledRule> compile(const ReplaceRuleText& rule);
  ~CompiledRule();
  CompiledRule(const CompiledRule&) = delete;
  CompiledRule& operator=(const CompiledRule&) = delete;

  // Successive non-overlapping matches, left to right, appended to `out`; true when there was any.
  // A regular expression may match the empty text, but not right where the previous match ended.
  bool find_all(std::string_view text, std::vector<RuleMatch>& out) const;
  bool is_regex() const { return regex_ != nullptr; }
  const std::string& pattern() const { return pattern_; }  // the literal text for a literal rule

private:
  struct ReplacementPart {
    std::string literal;  // inserted as written when `group` is negative
    int group = -1;       // a capture group's text otherwise (empty when it did not take part)
  };
  CompiledRule() = default;
  void expand(std::span<const std::string_view> groups, std::string& out) const;

  std::string from_;
  std::string to_;
  std::string pattern_;  // as given to the engine, or the literal text
  std::unique_ptr<re2::RE2> regex_;
  std::vector<ReplacementPart> replacement_;
  int group_count_ = 0;
};

class RuleSet {
public:
  // Rules that are disabled, have an empty `from` or an invalid pattern are left out: an invalid
  // pattern never stops the others.
  static std::shared_ptr<const RuleSet> build(std::span<const ReplaceRuleText> rules);
  static std::shared_ptr<const RuleSet> empty_set();

  bool empty() const { return rules_.empty(); }
  std::size_t size() const { return rules_.size(); }
  const std::vector<std::unique_ptr<CompiledRule>>& rules() const { return rules_; }

  // Marks, in one pass over `text`, the rules that match it. Most text matches no rule, and is
  // then read only once whatever the number of rules.
  // `hits` is scratch space.
  void candidates(std::string_view text, std::vector<char>& may_match, std::vector<int>& hits) const;

private:
  std::vector<std::unique_ptr<CompiledRule>> rules_;
  std::unique_ptr<re2::RE2::Set> regex_set_;  // all rules together, the literal ones quoted
  std::vector<std::size_t> set_rule_;         // rule index of each pattern in the set
};

// Builds the snapshot from any list of records with the fields `from`, `to`, `use_regex`, `enabled`
// (such as the settings record's `replace_rules`).
template <class Rules>
std::shared_ptr<const RuleSet> build_rule_set(const Rules& rules) {
  std::vector<ReplaceRuleText> texts;
  for (const auto& rule : rules) texts.push_back({rule.from, rule.to, rule.use_regex, rule.enabled});
  return RuleSet::build(texts);
}

// Everything of the settings that the transformer reads, taken together.
struct TransformSettings {
  std::shared_ptr<const RuleSet> rules = RuleSet::empty_set();  // never null
  bool ignore_scrollback_clear = true;
};

template <class Rules>
std::shared_ptr<const TransformSettings> make_transform_settings(const Rules& rules, bool ignore_scrollback_clear) {
  return std::make_shared<const TransformSettings>(TransformSettings{build_rule_set(rules), ignore_scrollback_clear});
}

// The current snapshot, published by the settings store whenever the settings change and read by
// every pane's transformer once per chunk, from any thread.
class TransformSettingsCell {
public:
  TransformSettingsCell();
  void publish(std::shared_ptr<const TransformSettings> settings);
  std::shared_ptr<const TransformSettings> current() const;

private:
  std::atomic<std::shared_ptr<const TransformSettings>> current_;
};

}  // namespace bq::terminal_transform
