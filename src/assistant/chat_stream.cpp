/*
 * Turns raw body pieces into answer text. Bytes go through the SSE reader, each event's data is
 * parsed as a chat chunk, and delta text passes the UTF-8 joiner before it lands in the step.
 * feed() runs for each piece and finish() once the body ends; after a done marker or a break, both
 * return empty steps.
 */
#include "assistant/chat_stream.hpp"

#include "assistant/chat_chunk.hpp"

namespace bq::assistant {

ChatStreamStep ChatStream::feed(std::string_view piece) {
  ChatStreamStep step;
  if (over_) return step;
  // Counted before parsing, so a break reports the total with the piece that caused it.
  bytes_ += piece.size();
  auto events = reader_.feed(piece);
  if (!events) {
    end(step);
    step.broke = AnswerBreak{BreakKind::TooLong, events.error(), bytes_};
    return step;
  }
  for (const auto& event : *events) {
    read(event, false, step);
    // Events behind the end in the same piece are dropped.
    if (over_) break;
  }
  return step;
}

ChatStreamStep ChatStream::finish() {
  ChatStreamStep step;
  if (over_) return step;
  if (auto last = reader_.finish(); !last) {
    step.broke = AnswerBreak{BreakKind::TooLong, last.error(), bytes_};
  } else if (*last) {
    read(**last, true, step);
  }
  end(step);
  return step;
}

void ChatStream::read(const SseEvent& event, bool at_end, ChatStreamStep& step) {
  saw_event_ = true;
  auto chunk = read_chat_chunk(event.data);
  if (!chunk) {
    end(step);
    // An event the body's end cut is a short body, not a server that speaks something else.
    step.broke = at_end ? AnswerBreak{BreakKind::CutShort, "the body ended inside an event", bytes_}
                        : AnswerBreak{BreakKind::NotJson, text_excerpt(event.data), bytes_};
    return;
  }
  switch (chunk->kind) {
    case ChatChunk::Kind::Delta:
      // The joiner may hold back an incomplete character, so a delta can yield no entry.
      if (auto text = joiner_.take(chunk->text); !text.empty()) step.deltas.push_back(std::move(text));
      return;
    case ChatChunk::Kind::Done:
      end(step);
      step.done = true;
      return;
    case ChatChunk::Kind::Error:
      end(step);
      step.broke = AnswerBreak{BreakKind::EndpointError, std::move(chunk->text), bytes_};
      return;
  }
}

// Nothing more is read; half a character left over still shows that something came.
void ChatStream::end(ChatStreamStep& step) {
  over_ = true;
  if (auto rest = joiner_.finish(); !rest.empty()) step.deltas.push_back(std::move(rest));
}

}  // namespace bq::assistant
