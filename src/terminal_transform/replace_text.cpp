#include "terminal_transform/replace_text.hpp"

#include <algorithm>

#include "terminal_transform/display_width.hpp"

namespace bq::terminal_transform {
namespace {

// Source column of byte `at` inside `piece`, in proportion to the display width before it.
int column_inside(const TextPiece& piece, std::size_t at) {
  if (at == 0) return piece.src_start;
  if (at >= piece.text.size()) return piece.src_end;
  const int before = piece_width(std::string_view(piece.text).substr(0, at));
  const int width = std::max(piece_width(piece.text), 1);
  return piece.src_start + before * std::max(piece.src_end - piece.src_start, 0) / width;
}

// The text between two matches keeps the pieces it is made of, cut at its ends, so that an earlier
// rule's replacement keeps its own source columns.
void append_unmatched(std::span<const TextPiece> pieces, std::size_t from, std::size_t to, std::size_t total,
                      std::vector<TextPiece>& out) {
  std::size_t at = 0;
  for (const auto& piece : pieces) {
    const std::size_t end = at + piece.text.size();
    const bool inside = piece.text.empty() ? (at >= from && at < to) || (at == to && to == total) : at < to && end > from;
    if (inside) {
      const std::size_t s = std::max(from, at) - at;
      const std::size_t e = std::min(to, end) - at;
      out.push_back({piece.text.substr(s, e - s), column_inside(piece, s), column_inside(piece, e)});
    }
    at = end;
  }
}

constexpr std::size_t kMaxGrowth = 16;

}  // namespace

int piece_width(std::string_view text) { return static_cast<int>(WidthCounter(1).advance(text)); }

int source_column_at(std::span<const TextPiece> pieces, std::size_t offset) {
  std::size_t at = 0;
  for (const auto& piece : pieces) {
    const std::size_t end = at + piece.text.size();
    if (end >= offset) return column_inside(piece, offset > at ? offset - at : 0);
    at = end;
  }
  return pieces.empty() ? 0 : pieces.back().src_end;
}

bool apply_replace_rules(const RuleSet& rules, std::string_view run, int run_width, std::vector<TextPiece>& pieces,
                         RuleScratch& scratch) {
  pieces.clear();
  std::string_view joined = run;
  rules.candidates(run, scratch.may_match, scratch.hits);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    // The one-pass check holds for the run as it came; once a rule changed it, every later rule
    // looks for itself.
    if (pieces.empty() && !scratch.may_match[i]) continue;
    scratch.matches.clear();
    if (!rules.rules()[i]->find_all(joined, scratch.matches)) continue;
    // Rules that each multiply the text (an empty match everywhere, say) could together make it
    // grow without end; such a run is left as it came.
    std::size_t grown = joined.size();
    for (const auto& match : scratch.matches) grown += match.replacement.size() - (match.end - match.start);
    if (grown > kMaxGrowth * run.size() + 1024) {
      pieces.clear();
      return false;
    }
    if (pieces.empty()) pieces.push_back({std::string(run), 0, run_width});
    auto& next = scratch.next;
    next.clear();
    std::size_t pos = 0;
    for (auto& match : scratch.matches) {
      if (pos < match.start) append_unmatched(pieces, pos, match.start, joined.size(), next);
      next.push_back({std::move(match.replacement), source_column_at(pieces, match.start), source_column_at(pieces, match.end)});
      pos = match.end;
    }
    append_unmatched(pieces, pos, joined.size(), joined.size(), next);
    pieces.swap(next);
    scratch.joined.clear();
    for (const auto& piece : pieces) scratch.joined += piece.text;
    joined = scratch.joined;
  }
  return !pieces.empty();
}

}  // namespace bq::terminal_transform
