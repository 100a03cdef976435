#include "assistant/llm_service.hpp"

#include <fmt/format.h>

#include "assistant/answer_budget.hpp"
#include "assistant/chat_chunk.hpp"
#include "assistant/chat_prompt.hpp"
#include "assistant/chat_stream.hpp"
#include "assistant/endpoint.hpp"
#include "base/try.hpp"

namespace bq::assistant {
namespace {

constexpr std::size_t kMaxJsonAnswer = 8 * 1024 * 1024;
constexpr int kAutocompleteMaxTokens = 400;

// A server may quote the key back in its error text; it never leaves this process in one.
std::string without_key(std::string text, const std::string& key) {
  if (key.size() < 4) return text;
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at)) text.replace(at, key.size(), "***");
  return text;
}

std::string status_error(const HttpRequest& r, const HttpResponse& response) {
  const std::string detail = error_body_text(response.error_body);
  return without_key(fmt::format("The LLM endpoint {} answered HTTP {}{}{}", r.display, response.status,
                                 detail.empty() ? "" : ": ", detail),
                     r.api_key);
}

// One request whose 2xx answer is read whole (model lists, completions).
std::expected<std::string, std::string> fetch_whole(const HttpRequest& r, Cancellation& cancel, const HttpLimits& limits,
                                                    std::string_view cancelled_text) {
  std::string body;
  auto response = http_call(r, cancel, limits, [&](std::string_view piece) {
    if (body.size() + piece.size() > kMaxJsonAnswer) return false;
    body.append(piece);
    return true;
  });
  if (!response) return std::unexpected(without_key(break_text(response.error(), r.display), r.api_key));
  if (response->cancelled) return std::unexpected(std::string(cancelled_text));
  if (response->stopped) return std::unexpected(std::string("The LLM endpoint's answer is too large"));
  if (response->status < 200 || response->status >= 300) return std::unexpected(status_error(r, *response));
  return body;
}

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json payload(std::initializer_list<std::pair<const char*, Json>> fields) {
  Json j = Json::object();
  for (const auto& [k, v] : fields) j[k] = v;
  return j;
}

}  // namespace

LlmSettings llm_settings_from(const settings::AppSettings& s) {
  return LlmSettings{s.llm_base_url, s.llm_model, s.llm_autocomplete_model, s.llm_api_key, s.llm_context_size,
                     response_language_name(s.llm_response_language, s.language)};
}

std::expected<std::vector<std::string>, std::string> list_models(const ListLlmModelsInput& input, Cancellation& cancel,
                                                                  const HttpLimits& limits) {
  const auto endpoint = BQ_TRY(check_endpoint(input.base_url));
  HttpRequest r{endpoint_url(endpoint, "models"), endpoint.display + "/models", input.api_key, std::nullopt, false};
  const auto body = BQ_TRY(fetch_whole(r, cancel, limits, "Model list request cancelled"));
  return read_model_ids(body);
}

std::expected<void, std::string> stream_chat(const StreamLlmResponseInput& in, const LlmSettings& s,
                                             bridge::EventSink& events, Cancellation& cancel, const HttpLimits& limits) {
  const Json id = in.request_id;
  auto fail = [&](std::string message) -> std::expected<void, std::string> {
    events.emit("llm-response-error", payload({{"request_id", id}, {"message", message}}));
    return std::unexpected(std::move(message));
  };
  // A break after the answer began comes after what arrived; the page words it from `failure`.
  auto fail_broken = [&](AnswerBreak b, std::string_view endpoint) -> std::expected<void, std::string> {
    b.detail = without_key(std::move(b.detail), s.api_key);
    std::string message = without_key(break_text(b, endpoint), s.api_key);
    events.emit("llm-response-error",
                payload({{"request_id", id}, {"message", message}, {"failure", break_json(b, endpoint)}}));
    return std::unexpected(std::move(message));
  };
  AnswerBudget budget;
  auto finish = [&]() -> std::expected<void, std::string> {
    // A cut answer says so; the page shows what came and a notice in place of the rest.
    events.emit("llm-response-end", budget.cut() ? payload({{"request_id", id}, {"cut", true}}) : payload({{"request_id", id}}));
    return {};
  };
  // False once the answer is cut: the request is to stop.
  auto deliver = [&](std::string_view text) {
    const auto fits = budget.take(text);
    if (!fits.empty()) events.emit("llm-response-delta", payload({{"request_id", id}, {"delta", fits}}));
    return !budget.cut();
  };

  auto endpoint = check_endpoint(s.base_url);
  std::string model = s.model;
  std::string early_error;
  bool cancelled_early = false;
  if (!endpoint) {
    early_error = endpoint.error();
  } else if (model.empty()) {
    auto ids = list_models({s.base_url, s.api_key}, cancel, limits);
    if (cancel.cancelled()) cancelled_early = true;
    else if (!ids) early_error = ids.error();
    else if (ids->empty()) early_error = "No LLM model is set and the endpoint lists none";
    else model = ids->front();
  }
  events.emit("llm-response-start", payload({{"request_id", id}, {"model", model}, {"user_input", in.user_input}}));
  if (cancelled_early) return finish();
  if (!early_error.empty()) return fail(std::move(early_error));

  const auto built = build_chat_messages(in, {s.context_size, s.response_language});
  Json body = Json::object();
  body["model"] = model;
  body["messages"] = built.messages;
  body["stream"] = true;
  HttpRequest r{endpoint_url(*endpoint, "chat/completions"), endpoint->display + "/chat/completions", s.api_key,
                dump(body), true};
  events.emit("llm-input-debug",
              payload({{"label", "request"},
                       {"value", payload({{"model", model},
                                          {"endpoint", r.display},
                                          {"messages", built.messages.size()},
                                          {"history_bytes", in.history.size()},
                                          {"history_bytes_cut", built.history_cut},
                                          {"conversation_turns_dropped", built.dropped_turns},
                                          {"attachments", in.attachments.size()},
                                          {"body_bytes", r.json_body->size()}})}}));

  ChatStream stream;
  std::optional<AnswerBreak> broke;  // how the answer broke, as the event stream showed it
  bool done = false;                 // "[DONE]" came: the rest of the body is read and ignored
  bool stop = false;                 // cut by the budget or broken: the transfer stops
  auto take = [&](ChatStreamStep step) {
    for (const auto& text : step.deltas) {
      if (!deliver(text)) {
        stop = true;
        return;
      }
    }
    if (step.broke && !broke) broke = std::move(step.broke);
    done = done || step.done;
    stop = stop || broke.has_value();
  };
  std::string unread;  // the start of a body that holds no event (a server that ignored "stream")
  auto response = http_call(r, cancel, limits, [&](std::string_view piece) {
    if (!stream.saw_event() && unread.size() < kMaxJsonAnswer) unread.append(piece.substr(0, kMaxJsonAnswer - unread.size()));
    take(stream.feed(piece));
    return !stop;
  });
  if (budget.cut() || cancel.cancelled() || done) return finish();  // a break after the end loses nothing
  // Whatever way the body ended, its last event and half a character still count.
  if (!stop && (response || response.error().kind != BreakKind::Unreachable)) {
    auto last = stream.finish();
    if (!response) last.broke.reset();  // the transport's break is the one to tell
    take(std::move(last));
    if (budget.cut() || done) return finish();
  }
  if (broke) return fail_broken(*std::move(broke), r.display);
  if (!response) return fail_broken(std::move(response).error(), r.display);
  if (response->status < 200 || response->status >= 300) return fail(status_error(r, *response));
  if (!stream.saw_event()) {
    // An answer with no event at all is no answer: a whole completion is taken as one piece, anything
    // else is an error rather than an empty success.
    auto whole = read_completion_text(unread);
    if (!whole) return fail(fmt::format("The LLM endpoint {} answered without an event stream: {}", r.display, whole.error()));
    deliver(*whole);
  }
  return finish();
}

std::expected<std::vector<AutocompleteSuggestion>, std::string> generate_autocomplete(const GenerateLlmAutocompleteInput& in,
                                                                                       const LlmSettings& s,
                                                                                       Cancellation& cancel,
                                                                                       const HttpLimits& limits) {
  if (s.autocomplete_model.find_first_not_of(" \t") == std::string::npos) {
    return std::unexpected(std::string("No autocomplete model is set"));
  }
  const auto endpoint = BQ_TRY(check_endpoint(s.base_url));
  Json body = Json::object();
  body["model"] = s.autocomplete_model;
  body["messages"] = autocomplete_messages(in);
  body["stream"] = false;
  body["temperature"] = 0.2;
  body["max_tokens"] = kAutocompleteMaxTokens;
  HttpRequest r{endpoint_url(endpoint, "chat/completions"), endpoint.display + "/chat/completions", s.api_key,
                dump(body), false};
  const auto answer = BQ_TRY(fetch_whole(r, cancel, limits, kAutocompleteCancelled));
  const auto text = BQ_TRY(read_completion_text(answer));
  // A cancel that comes while a long reply is searched ends the search as it ends the request.
  return read_autocomplete_reply(text, [&] { return cancel.cancelled(); });
}

}  // namespace bq::assistant
