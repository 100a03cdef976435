/*
 * Runs one libcurl transfer on the calling thread through a multi handle, because its poll can be
 * woken from another thread. http_call sets up the request, then loops: check for a cancel, let
 * libcurl work, look for the result, check for silence, poll. Meanwhile the callbacks in Transfer
 * record when bytes last came and pass a 2xx body to the sink. Cancellation shares a flag and the
 * multi handle with that loop.
 */
#include "assistant/http_client.hpp"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "base/unique_with.hpp"

namespace bq::assistant {
namespace {

constexpr std::size_t kMaxErrorBody = 64 * 1024;
constexpr int kPollMs = 200;  // the longest a silence check waits; cancels wake the poll at once

// Calls may start on several worker threads at once; call_once makes the others wait until libcurl
// is initialized.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// How a transfer that libcurl ended with `code` broke. Before any byte of an answer the endpoint was
// not reached, whatever the step that failed (name, connection, TLS, an empty reply).
AnswerBreak transfer_break(CURLcode code, std::string detail, bool answered, std::uint64_t body_bytes) {
  // Headers count as an answer, so a connection lost right after them is a Connection break with 0
  // body bytes.
  BreakKind kind = BreakKind::Connection;
  if (!answered) kind = BreakKind::Unreachable;
  else if (code == CURLE_PARTIAL_FILE) kind = BreakKind::CutShort;
  else if (code == CURLE_RECV_ERROR && detail.find("chunked") != std::string::npos) kind = BreakKind::Chunked;
  return AnswerBreak{kind, std::move(detail), body_bytes};
}

}  // namespace

struct Cancellation::Impl {
  std::atomic<bool> flag{false};
  std::mutex mutex;       // guards multi only
  CURLM* multi = nullptr;  // the running transfer's handle, to wake its poll
};

Cancellation::Cancellation() : impl_(std::make_unique<Impl>()) {}
Cancellation::~Cancellation() = default;

void Cancellation::cancel() {
  // The flag is set before the wake, so the woken loop finds it. With no transfer attached yet,
  // the flag alone is enough: the loop tests it before doing any work.
  impl_->flag.store(true);
  // Holding the lock across the wake keeps the handle alive, since the transfer must take the same
  // lock to detach before freeing it.
  std::lock_guard lock(impl_->mutex);
  if (impl_->multi) curl_multi_wakeup(impl_->multi);
}

bool Cancellation::cancelled() const { return impl_->flag.load(); }

HttpLimits default_http_limits() {
  HttpLimits limits;
  if (const char* v = std::getenv("BRISQUEL_LLM_SILENCE_MS")) {
    const long ms = std::strtol(v, nullptr, 10);
    // Text that is not a number parses as 0 and leaves the default in place.
    if (ms > 0) limits.silence = std::chrono::milliseconds(ms);
  }
  return limits;
}

// One transfer's state, reached from libcurl's callbacks.
class Transfer {
public:
  Transfer(CURL* easy, const BodySink& sink) : easy_(easy), sink_(sink) {}

  static size_t on_write(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->write(std::string_view(data, size * count));
  }
  // Header content is ignored; only its arrival matters. Returning less than the full size would
  // make libcurl abort.
  static size_t on_header(char*, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    t->last_byte_ = std::chrono::steady_clock::now();
    t->answered_ = true;
    return size * count;
  }

  size_t write(std::string_view piece) {
    last_byte_ = std::chrono::steady_clock::now();
    answered_ = true;
    response_.body_bytes += piece.size();
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) {
      // With 65,000 bytes held, 536 more fit. The rest is dropped but still reported as consumed,
      // so the transfer ends normally and the status error can be told.
      const auto room = kMaxErrorBody - std::min(kMaxErrorBody, response_.error_body.size());
      response_.error_body.append(piece.substr(0, room));
      return piece.size();
    }
    if (!sink_(piece)) {
      // libcurl will report a write error for this; the flag lets http_call tell a wanted stop
      // from a failure.
      response_.stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return piece.size();
  }

  static void attach(Cancellation& c, CURLM* multi) {
    std::lock_guard lock(c.impl_->mutex);
    c.impl_->multi = multi;
  }

  CURL* easy_;
  const BodySink& sink_;
  HttpResponse response_;
  bool answered_ = false;  // a byte of the answer (its status line at least) came back
  std::chrono::steady_clock::time_point last_byte_ = std::chrono::steady_clock::now();
};

std::expected<HttpResponse, AnswerBreak> http_call(const HttpRequest& request, Cancellation& cancel,
                                                   const HttpLimits& limits, const BodySink& sink) {
  global_init();
  base::UniqueWith<CURL, curl_easy_cleanup> easy(curl_easy_init());
  base::UniqueWith<CURLM, curl_multi_cleanup> multi(curl_multi_init());
  if (!easy || !multi) return std::unexpected(AnswerBreak{BreakKind::Unreachable, "could not start an HTTP request"});
  Transfer transfer(easy.get(), sink);

  base::UniqueWith<curl_slist, curl_slist_free_all> headers;
  // Appending returns the list's head, so ownership is released to the call and taken back from
  // its result.
  auto add_header = [&](const std::string& h) { headers.reset(curl_slist_append(headers.release(), h.c_str())); };
  add_header(request.event_stream ? "Accept: text/event-stream" : "Accept: application/json");
  if (request.json_body) add_header("Content-Type: application/json");
  if (!request.api_key.empty()) add_header("Authorization: Bearer " + request.api_key);

  char error_text[CURL_ERROR_SIZE] = {};
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  // libcurl does not copy the list; it has to live until the transfer is over.
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  // Keeps libcurl from using signals, which are unsuitable with several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // The key goes to the configured endpoint only: a redirect is an error, never followed.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  if (request.json_body) {
    // Setting the fields makes this a POST. The body is not copied either, so the request must
    // stay unchanged during the call.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.json_body->c_str());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.json_body->size()));
  }

  curl_multi_add_handle(multi.get(), e);
  Transfer::attach(cancel, multi.get());
  // Declared after both handles and so destroyed first, on every return: cancel() loses the
  // pointer before the multi handle is freed, and the easy handle is removed before its own
  // cleanup.
  struct Detach {
    Cancellation& c;
    CURLM* m;
    CURL* e;
    ~Detach() {
      Transfer::attach(c, nullptr);
      curl_multi_remove_handle(m, e);
    }
  } detach{cancel, multi.get(), e};

  std::optional<CURLcode> done;
  while (!done) {
    if (cancel.cancelled()) {
      transfer.response_.cancelled = true;
      return transfer.response_;  // exit: the handle's cleanup closes the connection
    }
    int running = 0;
    if (const auto mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK) {
      return std::unexpected(transfer_break(CURLE_RECV_ERROR, curl_multi_strerror(mc), transfer.answered_,
                                            transfer.response_.body_bytes));
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
      if (msg->msg == CURLMSG_DONE) done = msg->data.result;
    }
    if (done) break;
    // The clock starts when Transfer is built, so name lookup and connecting count too. Tested
    // after the result, so a finished transfer is not called silent.
    if (std::chrono::steady_clock::now() - transfer.last_byte_ > limits.silence) {
      // Whole seconds, rounded down: a limit of 1500 ms is reported as 1.
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.silence).count();
      return std::unexpected(AnswerBreak{transfer.answered_ ? BreakKind::Stalled : BreakKind::Silent, {},
                                         transfer.response_.body_bytes, static_cast<long>(seconds)});
    }
    // Returns early on socket activity or a wake from cancel().
    curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
  }
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &transfer.response_.status);
  // Comes before the code check, because a stop by the sink also ends with an error code.
  if (transfer.response_.stopped) return transfer.response_;
  if (*done != CURLE_OK) {
    // A cancel that arrived while the transfer was failing wins over the failure.
    if (cancel.cancelled()) {
      transfer.response_.cancelled = true;
      return transfer.response_;
    }
    // The buffer holds the more specific text but may be empty, hence the generic fallback.
    const std::string detail = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(*done));
    return std::unexpected(transfer_break(*done, detail, transfer.answered_, transfer.response_.body_bytes));
  }
  return transfer.response_;
}

}  // namespace bq::assistant
