#pragma once
// Server-sent events, push-style: feed the bytes that arrived, get the events they completed. Lines end
// in LF, CRLF or a lone CR (a CR at the end of one read may be followed by the LF of the next); a blank
// line ends an event; comment lines (":") and fields we do not use are skipped.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bq::assistant {

struct SseEvent {
  std::string event;  // the "event:" field, empty when none was sent
  std::string data;   // the "data:" lines joined with LF
};

class SseReader {
public:
  // A model's chunk is a few hundred bytes; a line this long means we are not reading an event stream.
  static constexpr std::size_t kMaxLine = 1024 * 1024;
  // Many short data lines add up too; one event is capped like one line.
  static constexpr std::size_t kMaxEvent = 4 * 1024 * 1024;

  [[nodiscard]] std::expected<std::vector<SseEvent>, std::string> feed(std::string_view in);
  // Bytes have come that no blank line has ended yet.
  bool has_partial_event() const { return !line_.empty() || has_data_; }
  // The stream ended. The format drops an event whose blank line never came; a reader that would
  // rather lose nothing gets it here, its unfinished last line taken as a line. None when the pending
  // bytes hold no data. Once called, the reader starts afresh.
  [[nodiscard]] std::expected<std::optional<SseEvent>, std::string> finish();

private:
  [[nodiscard]] std::expected<void, std::string> take_line(std::vector<SseEvent>& out);

  std::string line_;
  bool after_cr_ = false;  // the last byte was a CR: an LF right after it ends nothing more
  SseEvent current_;
  bool has_data_ = false;
};

}  // namespace bq::assistant
