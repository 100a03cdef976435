#include "panes/prompt_detector.hpp"

#include <re2/re2.h>

#include "base/utf8.hpp"

namespace bq::panes {
namespace {

// Unicode white space, as the prompt patterns mean it (RE2's \s is ASCII only).
#define BQ_WS R"([\t\n\x0B\f\r\x{85}\p{Z}])"

const RE2& ansi_strip_pattern() {
  static const RE2 re(R"(\x1b(?:\][^\x07]*(?:\x07|\x1b\\)|\[[0-9;?]*[ -/]*[@-~]|[^\x1b]))");
  return re;
}

const RE2& password_prompt_pattern() {
  static const RE2 re("(?i)(?:password" BQ_WS "*:" BQ_WS "*\\z"
                      "|password" BQ_WS "+for[^\\r\\n]*:" BQ_WS "*\\z"
                      "|passphrase" BQ_WS "+for" BQ_WS "+key[^\\r\\n]*:" BQ_WS "*\\z"
                      "|\\[sudo\\]" BQ_WS "+password" BQ_WS "+for[^\\r\\n]*:" BQ_WS "*\\z"
                      "|enter" BQ_WS "+password" BQ_WS "*:" BQ_WS "*\\z"
                      "|パスワードを入力" BQ_WS "*\\z)");
  return re;
}

#undef BQ_WS

// False only when the tail cannot hold a prompt, at the cost of a few scans of raw bytes. Every
// alternative of the prompt pattern ends in a colon or in 入力, then white space only. Without an ESC
// the clean tail is the raw tail decoded, and decoding keeps every ASCII byte as it is: when the last
// byte that is not ASCII white space is plain ASCII other than a colon, the clean tail ends the same
// way and nothing can match. (A byte of 0x80 and above may be Unicode white space or part of 入力.)
bool may_hold_prompt(std::string_view tail) {
  if (tail.find(':') == std::string_view::npos && tail.find("入力") == std::string_view::npos) return false;
  if (tail.find('\x1b') != std::string_view::npos) return true;
  const auto last = tail.find_last_not_of(" \t\n\v\f\r");
  if (last == std::string_view::npos) return false;
  const auto byte = static_cast<unsigned char>(tail[last]);
  return byte == ':' || byte >= 0x80;
}

}  // namespace

std::string clean_terminal_text(std::string_view raw) {
  std::string text = base::decode_lossy(raw);
  RE2::GlobalReplace(&text, ansi_strip_pattern(), "");
  return text;
}

std::optional<PromptChange> PromptDetector::feed(std::string_view chunk) {
  if (chunk.size() >= kTailSize) tail_.assign(chunk.substr(chunk.size() - kTailSize));
  else {
    tail_.append(chunk);
    if (tail_.size() > kTailSize) tail_.erase(0, tail_.size() - kTailSize);
  }
  showing_ = false;
  // The common case, plain output with no prompt showing, costs one scan of the raw tail.
  if (!active_ && !may_hold_prompt(tail_)) return std::nullopt;
  if (active_) note_progress(chunk);
  const std::string clean = clean_terminal_text(tail_);
  re2::StringPiece match;
  if (may_hold_prompt(clean) &&
      password_prompt_pattern().Match(clean, 0, clean.size(), RE2::UNANCHORED, &match, 1)) {
    showing_ = clean.back() != '\r' && clean.back() != '\n';
    if (active_ && !moved_on_) return std::nullopt;
    active_ = true;
    after_line_end_ = moved_on_ = false;
    return PromptChange{true, std::string(match.data(), match.size())};
  }
  if (active_ && !clean.empty() && (clean.back() == '\r' || clean.back() == '\n')) {
    active_ = false;
    return PromptChange{false, {}};
  }
  return std::nullopt;
}

void PromptDetector::note_progress(std::string_view chunk) {
  for (const char c : clean_terminal_text(chunk)) {
    if (c == '\r' || c == '\n') after_line_end_ = true;
    else if (after_line_end_ && c != ' ' && c != '\t') moved_on_ = true;
  }
}

}  // namespace bq::panes
