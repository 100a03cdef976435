/*
 * Cuts incoming bytes into lines and folds the lines into events. The unfinished line and event
 * live in members, so a read may end anywhere. Each line end passes line_ to take_line, which
 * extends current_ or, on a blank line, emits it; finish sends the remainder down the same path.
 * An error returns without the events completed earlier in that call.
 */
#include "assistant/sse_reader.hpp"

#include <fmt/format.h>

namespace bq::assistant {

std::expected<std::vector<SseEvent>, std::string> SseReader::feed(std::string_view in) {
  std::vector<SseEvent> out;
  for (char c : in) {
    // With "a\r" then "\nb", the LF would otherwise count as a blank line and end the event early.
    if (c == '\n' && after_cr_) {
      after_cr_ = false;  // the second half of a CRLF
      continue;
    }
    after_cr_ = c == '\r';
    if (c == '\n' || c == '\r') {
      if (auto taken = take_line(out); !taken) return std::unexpected(taken.error());
      continue;
    }
    if (line_.size() >= kMaxLine) return std::unexpected(fmt::format("event stream line longer than {} bytes", kMaxLine));
    line_ += c;
  }
  return out;
}

std::expected<std::optional<SseEvent>, std::string> SseReader::finish() {
  after_cr_ = false;
  if (!has_partial_event()) return std::nullopt;
  std::vector<SseEvent> out;
  if (!line_.empty()) {
    if (auto taken = take_line(out); !taken) return std::unexpected(taken.error());
  }
  // For a pending "data: x", the call above stored x and emptied line_, so this one emits the
  // event.
  if (auto ended = take_line(out); !ended) return std::unexpected(ended.error());  // as its blank line would
  if (out.empty()) return std::nullopt;
  return std::move(out.front());
}

std::expected<void, std::string> SseReader::take_line(std::vector<SseEvent>& out) {
  std::string line = std::move(line_);
  line_.clear();
  if (line.empty()) {
    if (has_data_) out.push_back(std::move(current_));
    // Also drops an event name that came without data, so it cannot leak into the next event.
    current_ = {};
    has_data_ = false;
    return {};
  }
  if (line.front() == ':') return {};  // a comment, often a keep-alive
  const auto colon = line.find(':');
  std::string_view name = std::string_view(line).substr(0, colon);
  std::string_view value;
  if (colon != std::string::npos) {
    value = std::string_view(line).substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  if (name == "data") {
    if (current_.data.size() + value.size() + 1 > kMaxEvent) {
      return std::unexpected(fmt::format("event stream event longer than {} bytes", kMaxEvent));
    }
    // Tests the flag, not the text: an empty first data line followed by "x" gives "\nx".
    if (has_data_) current_.data += '\n';
    current_.data += value;
    has_data_ = true;
  } else if (name == "event") {
    current_.event = value;
  }
  return {};
}

}  // namespace bq::assistant
