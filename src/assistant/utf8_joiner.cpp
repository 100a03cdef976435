#include "assistant/utf8_joiner.hpp"

#include <array>

#include "base/utf8.hpp"

namespace bq::assistant {
namespace {

// How long a sequence that starts with `lead` is, or 0 when no sequence starts with it.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `start` (shorter than its sequence) can still become a valid character: some continuation
// makes it whole. The second byte of a few leads has a narrower range; one of these fits each.
bool can_continue(std::string_view start, std::size_t length) {
  for (const char second : std::array{'\x80', '\x90', '\xA0'}) {
    std::string probe(start);
    while (probe.size() < length) probe += probe.size() == 1 ? second : '\x80';
    if (base::utf8_sequence_at(probe, 0) == length) return true;
  }
  return false;
}

// Where the unfinished character at the end of `text` begins, or its size when it ends whole.
std::size_t unfinished_from(std::string_view text) {
  const std::size_t back = text.size() < 3 ? text.size() : 3;
  for (std::size_t n = 1; n <= back; ++n) {
    const std::size_t at = text.size() - n;
    const auto byte = static_cast<unsigned char>(text[at]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: its lead is further back
    const std::size_t length = sequence_length(byte);
    return length > n && can_continue(text.substr(at), length) ? at : text.size();
  }
  return text.size();
}

}  // namespace

std::string Utf8Joiner::take(std::string_view bytes) {
  std::string text = std::move(tail_);
  tail_.clear();
  text.append(bytes);
  const std::size_t cut = unfinished_from(text);
  tail_ = text.substr(cut);
  text.resize(cut);
  return base::is_valid_utf8(text) ? text : base::decode_lossy(text);
}

std::string Utf8Joiner::finish() {
  if (tail_.empty()) return {};
  tail_.clear();
  return std::string(base::kReplacementUtf8);
}

}  // namespace bq::assistant
