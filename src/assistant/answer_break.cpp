/*
 * Turns a recorded break into an English sentence for logs or into JSON for the page. The sentence
 * takes one of two forms: kinds in which no answer came get their own wording, and the rest share
 * a frame that gives the byte count and takes its reason from a helper.
 */
#include "assistant/answer_break.hpp"

#include <fmt/format.h>

namespace bq::assistant {
namespace {

// Leaves out the parentheses when there is no detail, so the sentence never ends in "()".
std::string with_detail(std::string_view what, std::string_view detail) {
  return detail.empty() ? std::string(what) : fmt::format("{} ({})", what, detail);
}

// What went wrong once the answer was under way.
std::string how_it_broke(const AnswerBreak& b) {
  switch (b.kind) {
    case BreakKind::Stalled: return fmt::format("it sent nothing for {} s", b.seconds);
    case BreakKind::CutShort: return with_detail("the connection closed before the answer was complete", b.detail);
    case BreakKind::Chunked: return with_detail("its chunked transfer encoding was broken", b.detail);
    case BreakKind::Connection: return fmt::format("the connection failed: {}", b.detail);
    case BreakKind::EndpointError: return fmt::format("the endpoint reported an error: {}", b.detail);
    case BreakKind::NotJson: return fmt::format("the endpoint sent a stream event that is not JSON: {}", b.detail);
    case BreakKind::TooLong: return fmt::format("the event stream was not readable: {}", b.detail);
    // break_text words these two itself before it calls this function; they are listed so that the
    // switch names every kind.
    case BreakKind::Unreachable:
    case BreakKind::Silent: break;
  }
  return b.detail;
}

}  // namespace

std::string_view break_kind_name(BreakKind kind) {
  switch (kind) {
    case BreakKind::Unreachable: return "unreachable";
    case BreakKind::Silent: return "silent";
    case BreakKind::Stalled: return "stalled";
    case BreakKind::CutShort: return "cut-short";
    case BreakKind::Chunked: return "chunked";
    case BreakKind::Connection: return "connection";
    case BreakKind::EndpointError: return "endpoint-error";
    case BreakKind::NotJson: return "not-json";
    case BreakKind::TooLong: return "too-long";
  }
  // Reached only by a value outside the enum, since each named kind has returned above.
  return "connection";
}

std::string break_text(const AnswerBreak& b, std::string_view endpoint) {
  switch (b.kind) {
    case BreakKind::Unreachable: return fmt::format("Could not reach the LLM endpoint {}: {}", endpoint, b.detail);
    case BreakKind::Silent: return fmt::format("The LLM endpoint {} sent nothing for {} s", endpoint, b.seconds);
    default: break;
  }
  // CutShort after 120 bytes with no detail reads "... broke off after 120 bytes: the connection
  // closed before the answer was complete".
  return fmt::format("The answer of the LLM endpoint {} broke off after {} bytes: {}", endpoint, b.bytes, how_it_broke(b));
}

// All five keys are written whatever the kind, so a reader must go by kind to know whether seconds
// or detail means anything; seconds is 0 unless the break set it.
Json break_json(const AnswerBreak& b, std::string_view endpoint) {
  Json j = Json::object();
  j["kind"] = break_kind_name(b.kind);
  j["bytes"] = b.bytes;
  j["endpoint"] = endpoint;
  j["detail"] = b.detail;
  j["seconds"] = b.seconds;
  return j;
}

}  // namespace bq::assistant
