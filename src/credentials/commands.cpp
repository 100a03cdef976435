#include "credentials/commands.hpp"

#include <fmt/format.h>

#include "connection_backend/prompt/api.hpp"
#include "connection_backend/vocabulary/api.hpp"
#include "credentials/agent_keys.hpp"
#include "credentials/password_store.hpp"
#include "credentials/records.hpp"
#include "json/api.hpp"
#include "lib/record_args.hpp"
#include "panes/api.hpp"

namespace bq::credentials {
namespace {

using lib::Args, lib::CallContext, lib::CommandResult;

template <class Input>
Target target_of(const Input& in) {
  return {in.host, in.user, in.port};
}

template <class T>
CommandResult as_json(std::expected<T, std::string> r) {
  if (!r) return lib::fail(std::move(r).error());
  if constexpr (std::is_void_v<T>) return lib::ok_null();
  else return json::to_json(*r);
}

CommandResult inject(const Args& a, CallContext& ctx) {
  const auto& in = a.record<InjectPasswordInput>("input");
  if (in.pane_id > 255) return lib::fail(fmt::format("no terminal pane {}", in.pane_id));
  auto password = saved_password_at(target_of(in), in.index);
  if (!password) return lib::fail(std::move(password).error());
  const connection_backend::Secret held(std::move(*password));
  return lib::from(panes::write_at_password_prompt(ctx.state<panes::AppState>(), static_cast<std::uint8_t>(in.pane_id),
                                                   held.view()));
}

}  // namespace

// The saved-password commands and the agent dialog's: the keyring and the agent may be slow to
// answer (a locked keyring, a hung agent socket), so none of them holds the event-loop thread.
void register_commands(lib::CommandTable& t) {
  using A = lib::ArgType;
  using lib::Mode, lib::record_reader;
  t.add({"get_password_entries", Mode::Async, {}, {},
         [](const Args&, CallContext&) { return as_json(password_entries()); }});
  t.add({"delete_password_entry", Mode::Async, {{"input", A::Record, record_reader<PasswordTargetInput>()}}, {},
         [](const Args& a, CallContext&) { return lib::from(delete_password_entry(target_of(a.record<PasswordTargetInput>("input")))); }});
  t.add({"get_saved_password_prompts", Mode::Async, {{"input", A::Record, record_reader<PasswordTargetInput>()}}, {},
         [](const Args& a, CallContext&) { return as_json(saved_password_prompts(target_of(a.record<PasswordTargetInput>("input")))); }});
  t.add({"inject_saved_password", Mode::Async, {{"input", A::Record, record_reader<InjectPasswordInput>()}}, {"state"}, inject});
  t.add({"is_password_duplicate", Mode::Async, {{"input", A::Record, record_reader<PasswordInput>()}}, {},
         [](const Args& a, CallContext&) {
           const auto& in = a.record<PasswordInput>("input");
           return lib::from(is_password_duplicate(target_of(in), in.password));
         }});
  t.add({"save_password", Mode::Async, {{"input", A::Record, record_reader<PasswordInput>()}}, {},
         [](const Args& a, CallContext&) {
           const auto& in = a.record<PasswordInput>("input");
           return lib::from(save_password(target_of(in), in.password, in.prompt));
         }});

  t.add({"list_ssh_agent_keys", Mode::Async, {}, {}, [](const Args&, CallContext&) { return as_json(list_ssh_agent_keys()); }});
  // Async: the pass phrase is asked on the page, whose answer the event-loop thread delivers.
  t.add({"add_ssh_agent_key", Mode::Async, {{"keyPath", A::Text}}, {"broker"},
         [](const Args& a, CallContext& ctx) {
           return lib::from(add_ssh_agent_key(a.text("keyPath"), ctx.events(), ctx.state<connection_backend::PromptBroker>()));
         }});
  t.add({"remove_ssh_agent_key", Mode::Async, {{"keyPath", A::Text}}, {},
         [](const Args& a, CallContext&) { return lib::from(remove_ssh_agent_key(a.text("keyPath"))); }});
}

}  // namespace bq::credentials
