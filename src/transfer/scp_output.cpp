#include "transfer/scp_output.hpp"

#include <cstdint>
#include <vector>

#include "base/one_line.hpp"
#include "base/utf8.hpp"
#include "panes/api.hpp"
#include "transfer/progress.hpp"

namespace bq::transfer {
namespace {

// Length of the character that `lead` starts; 0 when it cannot start one.
std::size_t sequence_length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Where the unfinished character at the end of `text` starts; text.size() when there is none.
std::size_t unfinished_start(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto b = static_cast<std::uint8_t>(text[text.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: its lead is further back
    const std::size_t need = sequence_length(b);
    return need > back ? text.size() - back : text.size();
  }
  return text.size();
}

}  // namespace

std::string ScpOutputDecoder::feed(std::string_view bytes) {
  std::string all = std::move(tail_);
  all.append(bytes);
  const std::size_t cut = unfinished_start(all);
  tail_ = all.substr(cut);
  all.resize(cut);
  return panes::strip_control_sequences_text(base::decode_lossy(all));
}

// A line holding "scp: " is one of scp's complaints from there on (a progress line redrawn before it
// may share its line once carriage returns are spaces). Called under the mutex.
void ScpOutputText::note_complaints(std::string_view text) {
  line_ += text;
  for (auto end = line_.find('\n'); end != std::string::npos; end = line_.find('\n')) {
    const std::string_view line(line_.data(), end);
    if (const auto at = line.find("scp: "); at != std::string_view::npos) {
      const auto complaint = base::trim_white_space(line.substr(at));
      complaints_.emplace_back(complaint);
      if (complaints_.size() > kLastLines) complaints_.erase(complaints_.begin());
    }
    line_.erase(0, end + 1);
  }
  if (line_.size() > kKeptTail) line_.erase(0, line_.size() - kKeptTail);  // no line is that long
}

void ScpOutputText::replace(std::string text) {
  std::lock_guard lock(mutex_);
  note_complaints(text);
  tail_ += text;
  if (tail_.size() > kKeptTail) {
    std::size_t cut = tail_.size() - kKeptTail;
    while (cut < tail_.size() && (static_cast<std::uint8_t>(tail_[cut]) & 0xC0) == 0x80) ++cut;  // whole characters
    tail_.erase(0, cut);
  }
  current_ = std::move(text);
}

std::string ScpOutputText::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

std::string ScpOutputText::last_words() const {
  std::string tail;
  {
    std::lock_guard lock(mutex_);
    std::vector<std::string_view> said(complaints_.begin(), complaints_.end());
    if (const auto at = line_.find("scp: "); at != std::string::npos)
      said.push_back(base::trim_white_space(std::string_view(line_).substr(at)));
    if (!said.empty()) {
      std::string out;
      for (std::size_t i = said.size() > kLastLines ? said.size() - kLastLines : 0; i < said.size(); ++i)
        out += std::string(said[i]) + "\n";
      return base::message_lines(out);
    }
    tail = tail_;
  }
  std::vector<std::string_view> lines;
  const std::string text = base::message_lines(tail);
  for (std::string_view rest = text; !rest.empty();) {
    const auto end = rest.find('\n');
    lines.push_back(base::trim_white_space(rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  std::string out;
  for (std::size_t i = lines.size() > kLastLines ? lines.size() - kLastLines : 0; i < lines.size(); ++i) {
    if (!out.empty()) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace bq::transfer
