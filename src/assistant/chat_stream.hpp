#pragma once
// The body of a streamed chat answer as the transport hands it over, in pieces cut anywhere. Events end
// at their blank lines; each delta's text is decoded where its bytes are complete, so a character cut by
// the transport or split by the endpoint between two deltas comes out whole, and bytes that are not
// UTF-8 (or an escaped lone surrogate) become U+FFFD while the answer goes on.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/answer_break.hpp"
#include "assistant/sse_reader.hpp"
#include "assistant/utf8_joiner.hpp"

namespace bq::assistant {

struct ChatStreamStep {
  std::vector<std::string> deltas;   // new answer text, one entry per event that brought some, in order
  bool done = false;                 // "[DONE]" came: nothing after it is read
  std::optional<AnswerBreak> broke;  // the answer broke here, after the deltas
};

class ChatStream {
public:
  ChatStreamStep feed(std::string_view piece);
  // The body ended, whole or not. The event-stream format drops an event whose blank line never came;
  // an answer's last words are worth more than that rule, and the event's own JSON tells whether it
  // is whole: a whole one is read as if its blank line had come, a cut one breaks the answer as cut
  // short. A character left unfinished becomes U+FFFD.
  ChatStreamStep finish();

  bool saw_event() const { return saw_event_; }
  bool over() const { return over_; }
  std::uint64_t bytes() const { return bytes_; }

private:
  void read(const SseEvent& event, bool at_end, ChatStreamStep& step);
  void end(ChatStreamStep& step);

  SseReader reader_;
  Utf8Joiner joiner_;
  std::uint64_t bytes_ = 0;
  bool saw_event_ = false;
  bool over_ = false;  // done or broken: nothing more is read
};

}  // namespace bq::assistant
