/*
 * Checks that each way an answer can break off yields the right English sentence and the right
 * fields for the page. One table drives both checks: every row goes through `break_text` and
 * `break_json` with the endpoint name "E".
 */
#include <gtest/gtest.h>

#include "assistant/answer_break.hpp"

namespace bq::assistant {
namespace {

// `why` is the input; `kind` is the name expected in the JSON, and `text` is the complete
// sentence, compared exactly.
struct BreakCase {
  AnswerBreak why;
  std::string_view kind;
  std::string_view text;
};

// The values of `why` are kind, detail, bytes and seconds, in that order: `{Stalled, {}, 120, 60}`
// reads "after 120 bytes" and "for 60 s". Unreachable and Silent name no byte count, as no answer
// had begun. The two CutShort rows differ in their detail: with none, the parentheses disappear as
// well.
const BreakCase kBreaks[] = {
    {{BreakKind::Unreachable, "Connection refused"}, "unreachable", "Could not reach the LLM endpoint E: Connection refused"},
    {{BreakKind::Silent, {}, 0, 60}, "silent", "The LLM endpoint E sent nothing for 60 s"},
    {{BreakKind::Stalled, {}, 120, 60}, "stalled", "The answer of the LLM endpoint E broke off after 120 bytes: it sent nothing for 60 s"},
    {{BreakKind::CutShort, "transfer closed with outstanding read data remaining", 120}, "cut-short",
     "The answer of the LLM endpoint E broke off after 120 bytes: the connection closed before the answer was complete "
     "(transfer closed with outstanding read data remaining)"},
    {{BreakKind::CutShort, {}, 7}, "cut-short",
     "The answer of the LLM endpoint E broke off after 7 bytes: the connection closed before the answer was complete"},
    {{BreakKind::Chunked, "Illegal or missing hexadecimal sequence in chunked-encoding", 120}, "chunked",
     "The answer of the LLM endpoint E broke off after 120 bytes: its chunked transfer encoding was broken "
     "(Illegal or missing hexadecimal sequence in chunked-encoding)"},
    {{BreakKind::Connection, "Connection reset by peer", 9}, "connection",
     "The answer of the LLM endpoint E broke off after 9 bytes: the connection failed: Connection reset by peer"},
    {{BreakKind::EndpointError, "context too long", 9}, "endpoint-error",
     "The answer of the LLM endpoint E broke off after 9 bytes: the endpoint reported an error: context too long"},
    {{BreakKind::NotJson, "{oops", 9}, "not-json",
     "The answer of the LLM endpoint E broke off after 9 bytes: the endpoint sent a stream event that is not JSON: {oops"},
    {{BreakKind::TooLong, "event stream line longer than 1048576 bytes", 9}, "too-long",
     "The answer of the LLM endpoint E broke off after 9 bytes: the event stream was not readable: event stream line "
     "longer than 1048576 bytes"},
};

TEST(AnswerBreak, EnglishTextAndThePagesFields) {
  for (const auto& c : kBreaks) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(break_text(c.why, "E"), c.text);
    // The JSON carries all five fields for every kind, even where the sentence leaves one out,
    // such as the seconds of a refused connection. The detail is passed on unchanged, not folded
    // into a sentence.
    const Json j = break_json(c.why, "E");
    EXPECT_EQ(j["kind"], c.kind);
    EXPECT_EQ(j["bytes"], c.why.bytes);
    EXPECT_EQ(j["endpoint"], "E");
    EXPECT_EQ(j["detail"], c.why.detail);
    EXPECT_EQ(j["seconds"], c.why.seconds);
  }
}

}  // namespace
}  // namespace bq::assistant
