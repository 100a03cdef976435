#pragma once
// The replace rules applied to one run of text, keeping track of which source columns each piece of
// the result stands for, so that the screen columns of the result can be mapped back.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "terminal_transform/rule_set.hpp"

namespace bq::terminal_transform {

// A piece of a run after some rules: its text and the source columns, relative to the start of the
// run, that it stands for.
struct TextPiece {
  std::string text;
  int src_start = 0;
  int src_end = 0;
};

// Working space of `apply_replace_rules`, kept by the caller so that a run costs no allocation.
struct RuleScratch {
  std::vector<RuleMatch> matches;
  std::vector<TextPiece> next;
  std::vector<char> may_match;
  std::vector<int> hits;
  std::string joined;
};

// Applies every rule in order, each to the output of the ones before it. Returns false, with
// `pieces` empty, when no rule matched. A match never spans two runs.
bool apply_replace_rules(const RuleSet& rules, std::string_view run, int run_width, std::vector<TextPiece>& pieces,
                         RuleScratch& scratch);
inline bool apply_replace_rules(const RuleSet& rules, std::string_view run, int run_width, std::vector<TextPiece>& pieces) {
  RuleScratch scratch;
  return apply_replace_rules(rules, run, run_width, pieces, scratch);
}

// The source column that byte `offset` of the pieces' concatenation stands for.
int source_column_at(std::span<const TextPiece> pieces, std::size_t offset);

// Display width of a piece of text on its own (a leading zero-width character joins the text before).
int piece_width(std::string_view text);

}  // namespace bq::terminal_transform
