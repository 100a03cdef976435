#pragma once
// One HTTP exchange with the model endpoint through libcurl, on the calling (worker) thread. The answer
// body goes to a sink as it arrives, so a streamed answer is read while it grows. Another thread may
// cancel: the connection is closed at once and the call returns with `cancelled` set.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/answer_break.hpp"

namespace bq::assistant {

// Shared between the request's thread and whoever may stop it.
class Cancellation {
public:
  Cancellation();
  ~Cancellation();
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;
  void cancel();
  bool cancelled() const;

private:
  friend class Transfer;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct HttpLimits {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds silence{60'000};  // no byte for this long, headers included: the call fails
};

// The limits every request takes; BRISQUEL_LLM_SILENCE_MS shortens the silence limit for tests.
HttpLimits default_http_limits();

struct HttpRequest {
  std::string url;
  std::string display;                // what error texts name instead of the full URL
  std::string api_key;                // sent as a Bearer token when not empty; never in any text
  std::optional<std::string> json_body;  // POST with this body; GET when none
  bool event_stream = false;          // asks for text/event-stream
};

struct HttpResponse {
  long status = 0;
  bool cancelled = false;
  bool stopped = false;    // the sink asked to stop; it knows why
  std::string error_body;  // the start of a non-2xx answer's body
  std::uint64_t body_bytes = 0;
};

// Gets each piece of a 2xx body; false stops the transfer.
using BodySink = std::function<bool(std::string_view)>;

// Fails with how the exchange broke: unreachable (no byte of an answer came), silent, or broken after
// so many body bytes (cut short, chunked encoding, the connection); break_text() words it.
[[nodiscard]] std::expected<HttpResponse, AnswerBreak> http_call(const HttpRequest& request, Cancellation& cancel,
                                                                 const HttpLimits& limits, const BodySink& sink);

}  // namespace bq::assistant
