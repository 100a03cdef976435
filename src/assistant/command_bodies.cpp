/*
 * Connects the assistant's commands to the services behind them. The two model-driven commands
 * register a cancellation under a request id or pane id, run on a copy of the settings, and drop
 * the registration when they return. The cancel commands reach that same registry from another
 * call.
 */
#include "assistant/command_bodies.hpp"

#include "assistant/active_requests.hpp"
#include "assistant/llm_service.hpp"
#include "settings/api.hpp"

namespace bq::assistant {
namespace {

LlmSettings current_settings(lib::CallContext& ctx) {
  return llm_settings_from(ctx.state<settings::SettingsState>().copy());
}

// Ends a request's registration however its body leaves.
template <class Key>
struct Registration {
  // With a reference as Key, nothing is copied: the id stays inside the call's arguments, which
  // must outlive this object.
  ActiveRequests& active;
  void (ActiveRequests::*end)(Key, const std::shared_ptr<Cancellation>&);
  Key key;
  std::shared_ptr<Cancellation> cancel;
  ~Registration() { (active.*end)(key, cancel); }
};

}  // namespace

lib::CommandResult stream_llm_response(const lib::Args& a, lib::CallContext& ctx) {
  const auto& input = a.record<StreamLlmResponseInput>("input");
  auto& active = ctx.state<ActiveRequests>();
  auto cancel = active.begin_chat(input.request_id);
  if (!cancel) return lib::fail("A request with this id is already running");
  // Built only after the duplicate check. A refused second request must not end the registration
  // of the one still running under that id.
  Registration<const std::string&> registration{active, &ActiveRequests::end_chat, input.request_id, cancel};
  return lib::from(stream_chat(input, current_settings(ctx), ctx.events(), *cancel, default_http_limits()));
}

lib::CommandResult cancel_llm_response(const lib::Args& a, lib::CallContext& ctx) {
  return ctx.state<ActiveRequests>().cancel_chat(a.text("requestId"));
}

lib::CommandResult list_llm_models(const lib::Args& a, lib::CallContext&) {
  Cancellation never;  // the settings dialog has no way to stop it; the limits end it
  return lib::from(list_models(a.record<ListLlmModelsInput>("input"), never, default_http_limits()));
}

lib::CommandResult generate_llm_autocomplete(const lib::Args& a, lib::CallContext& ctx) {
  const auto& input = a.record<GenerateLlmAutocompleteInput>("input");
  auto& active = ctx.state<ActiveRequests>();
  // Keyed by pane, and unlike the chat there is no refusal path here.
  auto cancel = active.begin_autocomplete(input.pane_id);
  Registration<std::uint8_t> registration{active, &ActiveRequests::end_autocomplete, input.pane_id, cancel};
  auto suggestions = generate_autocomplete(input, current_settings(ctx), *cancel, default_http_limits());
  if (!suggestions) return lib::fail(std::move(suggestions).error());
  // Starting from an array makes no suggestions come out as [] rather than null.
  Json list = Json::array();
  for (const auto& s : *suggestions) list.push_back(to_json(s));
  return list;
}

lib::CommandResult cancel_llm_autocomplete(const lib::Args& a, lib::CallContext& ctx) {
  return ctx.state<ActiveRequests>().cancel_autocomplete(a.u8("paneId"));
}

}  // namespace bq::assistant
