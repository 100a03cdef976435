// The assistant's five commands through the real program: arguments as the page sends them, the events
// before the answer, and the key nowhere in the program's output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "integration/assistant/llm_test_server.hpp"
#include "settings/app_settings.hpp"
#include "support/bridge_client.hpp"
#include "support/served_app.hpp"
#include "support/test_env.hpp"

namespace bq::assistant {
namespace {

using namespace std::chrono_literals;
using bq::test::BridgeClient;
using test::Connection;
using test::LlmTestServer;
using test::RecordedRequest;

constexpr std::string_view kKey = "sk-bridge-test-9876";

TEST(AssistantCommands, ThroughTheBridge) {
  // Only /v1/models gets the model list. Any other path is answered as a chat stream of two text
  // events and the end mark.
  LlmTestServer llm([](const RecordedRequest& r, Connection& c) {
    if (r.path == "/v1/models") return c.whole(200, "application/json", R"({"data":[{"id":"m1"},{"id":"m2"}]})");
    c.head(200, "text/event-stream");
    c.sse_chunk("one ");
    c.sse_chunk("two");
    c.send("data: [DONE]\n\n");
  });
  bq::test::TempDir config;
  std::filesystem::create_directories(config.path() / "brisquel");
  auto settings = settings::default_app_settings();
  settings.llm_base_url = llm.base_url();
  settings.llm_model = "m2";
  settings.llm_api_key = kKey;  // as an older file held it in the clear
  // Has to be on disk before ServedApp starts below, with XDG_CONFIG_HOME pointing at it. This
  // file is the only way the key reaches the program, so the bearer header checked later proves
  // that it was read.
  std::ofstream(config.path() / "brisquel" / "settings.json") << settings::serialize(settings, settings::SettingsTarget::Command);
  bq::test::ServedAppOptions o;
  o.env["XDG_CONFIG_HOME"] = config.path().string();
  o.env["DBUS_SESSION_BUS_ADDRESS"] = "";  // no keyring: the key stays where the file had it
  bq::test::ServedApp app(o);
  BridgeClient page(app.port(), app.token());

  const Json input = {{"request_id", "llm-1-x"}, {"history", "$ ls"}, {"user_input", "why?"}, {"shell_type", "bash"},
                      {"host", nullptr}, {"conversation", Json::array()}};  // no attachments: the page may leave them out
  auto reply = page.call("stream_llm_response", {{"input", input}}, 20s);
  ASSERT_TRUE(reply && reply->ok) << (reply ? reply->value.dump() : "no reply");
  // Every event came before the answer, on the same socket.
  std::vector<std::string> names;
  std::string content;
  // The events are read without waiting once the call has returned, so one sent after the answer
  // could be missing here and fail the list below.
  for (const auto& e : page.events()) {
    if (!e.name.starts_with("llm-")) continue;
    names.push_back(e.name);
    if (e.name == "llm-response-delta") content += e.payload["delta"].get<std::string>();
    if (e.name == "llm-response-start") {
      EXPECT_EQ(e.payload["model"], "m2");
    }
    if (e.name == "llm-input-debug") {
      // The debug event may describe the request but must not carry the terminal history sent in
      // the input.
      EXPECT_EQ(e.payload.dump().find("$ ls"), std::string::npos);
    }
  }
  // An exact list: each of the two text events gives its own delta, with none merged or repeated.
  EXPECT_EQ(names, (std::vector<std::string>{"llm-response-start", "llm-input-debug", "llm-response-delta",
                                             "llm-response-delta", "llm-response-end"}));
  EXPECT_EQ(content, "one two");
  // Must come before the list_llm_models call below, which sends the server a second request.
  ASSERT_EQ(llm.requests().size(), 1u);
  EXPECT_EQ(llm.requests()[0].headers.at("authorization"), "Bearer " + std::string(kKey));

  EXPECT_EQ(page.call("cancel_llm_response", {{"requestId", "llm-1-x"}})->value, false);  // already over
  // Nothing is running for pane 3 yet, and cancelling must still succeed.
  EXPECT_TRUE(page.call("cancel_llm_autocomplete", {{"paneId", 3}})->ok);
  EXPECT_EQ(page.call("list_llm_models", {{"input", {{"base_url", llm.base_url()}, {"api_key", ""}}}})->value,
            Json::parse(R"(["m1","m2"])"));
  // Only llm_model was set, so this refusal shows that the chat model does not stand in for a
  // missing autocomplete model.
  auto no_model = page.call("generate_llm_autocomplete",
                            {{"input", {{"pane_id", 3}, {"request_id", "autocomplete-3-1"}, {"terminal_context", ""},
                                        {"current_input", "l"}, {"cursor_position", 1}, {"shell_type", "bash"}}}});
  ASSERT_TRUE(no_model.has_value());
  EXPECT_FALSE(no_model->ok);
  EXPECT_EQ(no_model->value, "No autocomplete model is set");
  auto bad_args = page.call("stream_llm_response", {{"input", {{"request_id", 5}}}});
  EXPECT_FALSE(bad_args->ok);

  // Kept last so that it covers the output of every call above, the refused ones included.
  EXPECT_EQ(app.stderr_text().find(kKey), std::string::npos);
}

}  // namespace
}  // namespace bq::assistant
