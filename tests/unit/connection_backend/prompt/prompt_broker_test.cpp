#include <gtest/gtest.h>

#include <thread>

#include "bridge/sinks.hpp"
#include "connection_backend/prompt/auth_prompt.hpp"
#include "connection_backend/prompt/respond_commands.hpp"
#include "json/api.hpp"
#include "platform/app_handle.hpp"
#include "support/prompt_sink.hpp"

namespace bq::connection_backend {
namespace {

const SshError kAuthEnded = SshError::make(SshErrorKind::Cancelled, "認証入力は既に終了しています");
const SshError kHostKeyEnded = SshError::make(SshErrorKind::Cancelled, "ホスト鍵確認は既に終了しています");
const SshError kConnectionEnded = SshError::make(SshErrorKind::Cancelled, "SSH接続は既に終了しています");

TEST(PromptBroker, IdsStartAtOneAndBothKindsShareTheCounter) {
  PromptBroker broker;
  auto [first, r1] = broker.register_auth_prompt(1);
  const auto second = broker.take_request_id();
  auto r2 = broker.register_host_key_prompt(second, 1);
  auto [third, r3] = broker.register_auth_prompt(2);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  EXPECT_EQ(third, 3u);
}

TEST(PromptBroker, SecondWrongKindAndLateAnswersAreRejected) {
  PromptBroker broker;
  auto [auth_id, auth_wait] = broker.register_auth_prompt(1);
  const auto key_id = broker.take_request_id();
  auto key_wait = broker.register_host_key_prompt(key_id, 1);

  EXPECT_EQ(broker.respond_host_key({auth_id, true}).error(), kHostKeyEnded);
  EXPECT_EQ(broker.respond_auth({key_id, "pw", false}).error(), kAuthEnded);

  ASSERT_TRUE(broker.respond_auth({auth_id, "pw", true}));
  EXPECT_EQ(broker.respond_auth({auth_id, "again", false}).error(), kAuthEnded);
  auto [answer, end] = auth_wait.wait({});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->secret, "pw");

  ASSERT_TRUE(broker.respond_host_key({key_id, false}));
  EXPECT_EQ(broker.respond_host_key({key_id, true}).error(), kHostKeyEnded);
  EXPECT_EQ(key_wait.wait({}).first, false);

  // The waiter went away: the answer is told so, and the stale entry is gone afterwards.
  std::uint64_t gone_id = 0;
  {
    auto [id, receiver] = broker.register_auth_prompt(1);
    gone_id = id;
  }
  EXPECT_EQ(broker.respond_auth({gone_id, "secret", false}).error(), kConnectionEnded);
  EXPECT_EQ(broker.respond_auth({gone_id, "secret", false}).error(), kAuthEnded);
}

TEST(PromptBroker, AnEndedConnectionWithdrawsItsPromptsOnly) {
  PromptBroker broker;
  auto [mine, my_wait] = broker.register_auth_prompt(5);
  const auto my_key = broker.take_request_id();
  auto my_key_wait = broker.register_host_key_prompt(my_key, 5);
  auto [theirs, their_wait] = broker.register_auth_prompt(6);
  std::jthread waiter([&] {
    auto [answer, end] = my_wait.wait({});
    EXPECT_FALSE(answer);
    EXPECT_EQ(end, WaitEnd::Lost);
  });
  broker.withdraw_session(5);
  waiter.join();
  EXPECT_EQ(my_key_wait.wait({}).second, WaitEnd::Lost);
  EXPECT_EQ(broker.respond_auth({mine, "late", false}).error(), kConnectionEnded);
  EXPECT_EQ(broker.respond_host_key({my_key, true}).error(), kConnectionEnded);
  ASSERT_TRUE(broker.respond_auth({theirs, "fine", false}));
  EXPECT_EQ(their_wait.wait({}).first->secret, "fine");
}

struct FailingSink final : bridge::EventSink {
  void emit(std::string_view, const Json&) override { throw std::runtime_error("no page"); }
  void emit_pty_output(std::uint8_t, bool, bool, std::span<const std::byte>) override {}
};

BuiltinAuthPrompt password_prompt(std::uint64_t session) {
  return {0, session, 3, "host.test", "ann", 2222, BuiltinAuthPromptKind::Password, "パスワード", true};
}

TEST(AuthPrompt, AnswersCancelsAndFailures) {
  PromptBroker broker;
  test::PromptSink sink(broker);
  struct Row {
    std::string_view name;
    std::optional<AuthResponse> answer;
    std::optional<std::string> secret;  // returned
    std::optional<SshError> error;
  };
  const Row rows[] = {
      {"a secret", AuthResponse{0, "pw", false}, "pw", {}},
      {"an empty secret is no cancel", AuthResponse{0, "", false}, "", {}},
      {"save changes nothing", AuthResponse{0, "pw", true}, "pw", {}},
      {"null secret cancels", AuthResponse{0, std::nullopt, false}, {},
       SshError::make(SshErrorKind::AuthenticationCancelled, "SSH認証がキャンセルされました")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    sink.on_auth([&](const Json&) { return row.answer; });
    auto got = request_builtin_auth_prompt(sink, broker, password_prompt(9), {});
    if (row.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *row.error);
    } else {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(got->view(), *row.secret);
    }
  }
  const auto events = sink.events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].name, "builtin-auth-prompt");
  EXPECT_EQ(events[0].payload.dump(),
            R"({"request_id":1,"session_id":9,"pane_id":3,"host":"host.test","user":"ann","port":2222,"kind":"password","message":"パスワード","can_save":true,"alias":"","hop":""})");
  EXPECT_EQ(events[3].payload["request_id"], 4);

  FailingSink failing;
  auto failed = request_builtin_auth_prompt(failing, broker, password_prompt(9), {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), SshError::make(SshErrorKind::Internal, "認証画面を表示できません", "no page"));
}

TEST(AuthPrompt, ClosingThePaneEndsTheWaitAndWithdrawsThePrompt) {
  PromptBroker broker;
  test::PromptSink sink(broker);
  std::stop_source stop;
  std::jthread closer([&] {
    ASSERT_TRUE(sink.wait_for_events(1));
    stop.request_stop();
  });
  auto got = request_builtin_auth_prompt(sink, broker, password_prompt(1), stop.get_token());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), SshError::make(SshErrorKind::AuthenticationCancelled, "SSH認証が中断されました"));
  closer.join();
  EXPECT_EQ(broker.respond_auth({1, "late", false}).error(), kConnectionEnded);
}

struct NoApp final : platform::AppHandle {
  [[noreturn]] void quit(int) override { std::abort(); }
  void raise_main_window() override {}
  std::vector<std::string> file_dialog(const platform::FileDialogRequest&) override { return {}; }
  std::expected<std::string, std::string> read_clipboard() override { return ""; }
  std::expected<void, std::string> write_clipboard(std::string) override { return {}; }
};

// The commands answer null, or the SshError record as a JSON object (no detail key when it has none).
TEST(RespondCommands, FailuresAreSshErrorObjects) {
  lib::StateRegistry states;
  auto broker = std::make_shared<PromptBroker>();
  states.put(broker, {"broker"});
  test::PromptSink sink(*broker);
  NoApp app;
  lib::CallContext ctx("respond_builtin_auth", states, sink, app);
  auto [id, waiter] = broker->register_auth_prompt(1);

  lib::Args args;
  args.set_record("response", AuthResponse{id, "pw", false});
  auto ok = respond_builtin_auth(args, ctx);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->is_null());
  auto again = respond_builtin_auth(args, ctx);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().dump(), R"({"kind":"cancelled","message":"認証入力は既に終了しています"})");

  lib::Args host_args;
  host_args.set_record("response", HostKeyResponse{99, true});
  auto missing = respond_builtin_host_key(host_args, ctx);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().dump(), R"({"kind":"cancelled","message":"ホスト鍵確認は既に終了しています"})");
}

}  // namespace
}  // namespace bq::connection_backend
