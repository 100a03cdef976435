/*
 * Turns replace rules into compiled matchers and publishes them as snapshots. Building a set
 * compiles the rules and joins their patterns into one RE2 set. For a text, that set first tells
 * which rules are worth trying; a rule's own search then locates the matches and fills in a
 * replacement that was split into literals and group numbers at compile time. A finished set is
 * handed out as const, and the settings cell swaps whole snapshots atomically and never holds
 * null.
 */
#include "terminal_transform/rule_set.hpp"

#include <charconv>
#include <re2/re2.h>

namespace bq::terminal_transform {
namespace {

bool is_name_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Patterns may name groups as (?<name>...); the engine here spells that (?P<name>...).
std::string normalise_group_syntax(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 4);
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // An escaped character is copied together with its backslash, so \( or \[ cannot open a group
    // or a class.
    if (c == '\\' && i + 1 < pattern.size()) {
      out += c;
      out += pattern[++i];
      continue;
    }
    if (in_class) {
      if (c == ']') in_class = false;
    } else if (c == '[') {
      in_class = true;
    } else if (c == '(' && pattern.substr(i, 3) == "(?<" && i + 3 < pattern.size() && is_name_char(pattern[i + 3])) {
      // The name character required after (?< leaves (?<= and (?<! untouched. (?<year>\d+) becomes
      // (?P<year>\d+); i stops on the < and the loop steps on to the name.
      out += "(?P<";
      i += 2;
      continue;
    }
    out += c;
  }
  return out;
}

// Counts the byte at `at` plus the continuation bytes (10xxxxxx) after it, so 2 for é. `at` must
// lie inside the text.
std::size_t utf8_char_length(std::string_view text, std::size_t at) {
  std::size_t n = 1;
  while (at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) ++n;
  return n;
}

RE2::Options rule_options() {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_encoding(RE2::Options::EncodingUTF8);
  return options;
}

}  // namespace

std::optional<std::string> pattern_error(std::string_view from) {
  const RE2 regex(normalise_group_syntax(from), rule_options());
  if (regex.ok()) return std::nullopt;
  return regex.error();
}

CompiledRule::~CompiledRule() = default;

std::unique_ptr<CompiledRule> CompiledRule::compile(const ReplaceRuleText& rule) {
  if (!rule.enabled || rule.from.empty()) return nullptr;
  std::unique_ptr<CompiledRule> compiled(new CompiledRule());
  compiled->from_ = rule.from;
  compiled->to_ = rule.to;
  compiled->pattern_ = rule.from;
  // A literal rule leaves regex_ null, and find_all then inserts to_ as written, so $1 stays $1.
  if (!rule.use_regex) return compiled;

  compiled->pattern_ = normalise_group_syntax(rule.from);
  auto regex = std::make_unique<re2::RE2>(compiled->pattern_, rule_options());
  if (!regex->ok()) return nullptr;
  compiled->group_count_ = regex->NumberOfCapturingGroups();

  // The replacement: $$ is one dollar sign; $name or ${name} inserts a group, by number when the
  // name is all digits; a name runs as far as letters, digits and underscores go (so "$1a" names
  // the group "1a", while "${1}a" is group 1 and the letter a). Anything else is literal.
  const auto& names = regex->NamedCapturingGroups();
  const auto group_index = [&](std::string_view name) {
    int number = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
    // Group 0 is the whole match. "1a" stops parsing at the a, and a number too big for int fails
    // to parse; both are then looked up as names.
    if (ec == std::errc() && end == name.data() + name.size()) return number <= compiled->group_count_ ? number : -2;
    const auto it = names.find(std::string(name));
    return it == names.end() ? -2 : it->second;  // -2: a group that does not exist, always empty
  };
  std::string literal;
  const std::string_view to = rule.to;
  const auto flush = [&] {
    if (!literal.empty()) compiled->replacement_.push_back({std::move(literal), -1});
    literal.clear();
  };
  for (std::size_t i = 0; i < to.size(); ++i) {
    if (to[i] != '$' || i + 1 >= to.size()) {
      literal += to[i];
      continue;
    }
    if (to[i + 1] == '$') {
      literal += '$';
      ++i;
      continue;
    }
    std::string_view name;
    std::size_t next = i;
    if (to[i + 1] == '{') {
      const std::size_t close = to.find('}', i + 2);
      // An unclosed ${ and an empty ${} stay literal: only the dollar is consumed here, and later
      // turns handle the rest.
      if (close == std::string_view::npos || close == i + 2) {
        literal += '$';
        continue;
      }
      name = to.substr(i + 2, close - i - 2);
      next = close;
    } else {
      std::size_t end = i + 1;
      while (end < to.size() && is_name_char(to[end])) ++end;
      if (end == i + 1) {
        literal += '$';
        continue;
      }
      name = to.substr(i + 1, end - i - 1);
      // next is the last character used, since the loop adds one: for "$ab-" with i at 0, end is 3
      // and next is 2.
      next = end - 1;
    }
    flush();
    compiled->replacement_.push_back({{}, group_index(name)});
    i = next;
  }
  flush();
  compiled->regex_ = std::move(regex);
  return compiled;
}

// Missing groups (-2), groups beyond the span and groups that took no part in the match (null
// data) add nothing.
void CompiledRule::expand(std::span<const std::string_view> groups, std::string& out) const {
  for (const auto& part : replacement_) {
    if (part.group == -1) {
      out += part.literal;
    } else if (part.group >= 0 && static_cast<std::size_t>(part.group) < groups.size()) {
      const auto group = groups[static_cast<std::size_t>(part.group)];
      if (group.data() != nullptr) out.append(group.data(), group.size());
    }
  }
}

bool CompiledRule::find_all(std::string_view text, std::vector<RuleMatch>& out) const {
  const std::size_t before = out.size();
  // The search resumes after each match, so "aa" is found once in "aaa", at 0 to 2. An empty from_
  // would never advance; compile refuses it.
  if (!regex_) {
    for (std::size_t pos = text.find(from_); pos != std::string_view::npos; pos = text.find(from_, pos + from_.size()))
      out.push_back({pos, pos + from_.size(), to_});
    return out.size() > before;
  }
  constexpr int kMaxGroups = 32;  // groups past this many read as empty
  const int slots = std::min(group_count_, kMaxGroups - 1) + 1;
  std::string_view groups[kMaxGroups];
  const re2::StringPiece whole(text.data(), text.size());
  std::size_t pos = 0;
  std::size_t last_end = std::string_view::npos;
  while (pos <= text.size()) {
    re2::StringPiece found[kMaxGroups];
    // The whole text is passed with a start offset, not cut at pos, so that ^ and \b still judge
    // by what really stands before pos.
    if (!regex_->Match(whole, pos, text.size(), RE2::UNANCHORED, found, slots)) break;
    const auto start = static_cast<std::size_t>(found[0].data() - text.data());
    const std::size_t end = start + found[0].size();
    // An empty match right where the last one ended would repeat for ever, so the search steps
    // over one whole character. For a* on "baa" the matches are 0 to 0 and 1 to 3.
    if (start == end && start == last_end) {
      if (start >= text.size()) break;
      pos = start + utf8_char_length(text, start);
      continue;
    }
    for (int g = 0; g < slots; ++g) groups[g] = std::string_view(found[g].data(), found[g].size());
    RuleMatch match{start, end, {}};
    expand(std::span(groups, static_cast<std::size_t>(slots)), match.replacement);
    out.push_back(std::move(match));
    last_end = end;
    pos = end;
  }
  return out.size() > before;
}

std::shared_ptr<const RuleSet> RuleSet::build(std::span<const ReplaceRuleText> rules) {
  auto set = std::make_shared<RuleSet>();
  for (const auto& rule : rules)
    if (auto compiled = CompiledRule::compile(rule)) set->rules_.push_back(std::move(compiled));

  RE2::Options options;
  options.set_log_errors(false);
  auto regex_set = std::make_unique<re2::RE2::Set>(options, RE2::UNANCHORED);
  for (std::size_t i = 0; i < set->rules_.size(); ++i) {
    const auto& rule = *set->rules_[i];
    const std::string pattern = rule.is_regex() ? rule.pattern() : RE2::QuoteMeta(rule.pattern());
    if (regex_set->Add(pattern, nullptr) < 0) return set;  // no prefilter then
    // The set numbers its patterns from 0 in the order added, so this list leads from a hit back
    // to its rule.
    set->set_rule_.push_back(i);
  }
  // An RE2 set must be compiled before matching. If that fails, regex_set_ stays null and
  // candidates marks every rule.
  if (!set->set_rule_.empty() && regex_set->Compile()) set->regex_set_ = std::move(regex_set);
  return set;
}

void RuleSet::candidates(std::string_view text, std::vector<char>& may_match, std::vector<int>& hits) const {
  may_match.assign(rules_.size(), 1);
  if (!regex_set_) return;
  for (const std::size_t i : set_rule_) may_match[i] = 0;
  hits.clear();
  re2::RE2::Set::ErrorInfo error;
  // False means either no match or a failed search; reading a failure as no match would silently
  // skip rules.
  if (!regex_set_->Match(re2::StringPiece(text.data(), text.size()), &hits, &error)) {
    if (error.kind == re2::RE2::Set::kNoError) return;  // no regular expression matches
    for (const std::size_t i : set_rule_) may_match[i] = 1;  // out of memory: try them all
    return;
  }
  for (const int hit : hits) may_match[set_rule_[static_cast<std::size_t>(hit)]] = 1;
}

std::shared_ptr<const RuleSet> RuleSet::empty_set() {
  static const std::shared_ptr<const RuleSet> empty = std::make_shared<RuleSet>();
  return empty;
}

TransformSettingsCell::TransformSettingsCell() : current_(std::make_shared<const TransformSettings>()) {}

void TransformSettingsCell::publish(std::shared_ptr<const TransformSettings> settings) {
  // Null becomes default settings, so readers of current() need no check.
  if (!settings) settings = std::make_shared<const TransformSettings>();
  current_.store(std::move(settings));
}

// The caller gets its own reference, so its snapshot outlives a later publish.
std::shared_ptr<const TransformSettings> TransformSettingsCell::current() const { return current_.load(); }

}  // namespace bq::terminal_transform
