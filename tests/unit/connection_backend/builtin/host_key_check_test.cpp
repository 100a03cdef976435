/*
 * Checks how a server's host key is accepted or refused, from the known_hosts files, the
 * strictness mode and the user's answer. The fixture makes two real keys, one for the server and
 * one to stand for a changed key. A prompt goes out through the broker as an event caught by the
 * sink, which can answer it. The tests then compare the decision, the events and the exact file
 * contents, including prompts that end with no answer.
 */
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "connection_backend/builtin/host_key_check.hpp"
#include "connection_backend/builtin/server_key.hpp"
#include "key_tools.hpp"
#include "support/prompt_sink.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

namespace fs = std::filesystem;
using Mode = StrictHostKeyChecking;
using test_tools::key_and_type;
using test_tools::read_file;
using test_tools::run_tool;
using test_tools::write_file;

class HostKeyDecisions : public ::testing::Test {
protected:
  HostKeyDecisions() {
    // Both keys are Ed25519, so the "other" key conflicts with the server's under the same
    // algorithm and counts as changed.
    for (auto name : {"server", "other"}) run_tool({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (dir_.path() / name).string()});
    ssh_key k = nullptr;
    EXPECT_EQ(ssh_pki_import_pubkey_file((dir_.path() / "server.pub").c_str(), &k), SSH_OK);
    server_.reset(k);
  }
  // The part of a known_hosts line that follows the host name.
  std::string line_of(std::string_view name) { return key_and_type(read_file(dir_.path() / (std::string(name) + ".pub"))); }
  // The port is not 22, so entries are written as [host.test]:2222. The 7 is the pane id expected
  // in the log line and the prompt.
  HostKeyCheck check(Mode mode) { return HostKeyCheck{"host.test", 2222, {file_, dir_.path() / "second"}, mode, 7}; }
  HostKeyPromptContext context(std::stop_token stop = {}, std::optional<std::chrono::steady_clock::time_point> deadline = {}) {
    return HostKeyPromptContext{sink_, broker_, 42, stop, deadline, "db-main", "gate"};
  }
  // Declaration order matters: file_ is built from dir_, and sink_ from broker_.
  test::TempDir dir_;
  fs::path file_ = dir_.path() / "known_hosts";
  SshKey server_;
  PromptBroker broker_;
  test::PromptSink sink_{broker_};
};

struct DecisionCase {
  std::string_view name;
  std::string_view file;  // "{server}" / "{other}" filled in
  Mode mode;
  // Empty in the rows that must not ask at all.
  std::optional<bool> answer;  // the user's, when asked
  std::optional<SshErrorKind> error;
  bool prompted = false;
  bool appended = false;
  bool changed_key_accepted = false;
};

TEST_F(HostKeyDecisions, ModesStatusesAndAnswers) {
  // A changed key is refused without a question, even under ask and accept-new. Mode no lets it
  // through but flags it and leaves the file as it was, while an unknown key is added under no and
  // accept-new without asking.
  const DecisionCase cases[] = {
      {"match under yes", "[host.test]:2222 {server}\n", Mode::Yes, {}, {}},
      {"unknown under ask, accepted", "", Mode::Ask, true, {}, true, true},
      {"unknown under ask, refused", "", Mode::Ask, false, SshErrorKind::HostKeyRejected, true},
      {"unknown under yes", "", Mode::Yes, {}, SshErrorKind::HostKeyUnknown},
      {"unknown under no", "", Mode::No, {}, {}, false, true},
      {"unknown under accept-new", "", Mode::AcceptNew, {}, {}, false, true},
      {"changed under ask", "[host.test]:2222 {other}\n", Mode::Ask, {}, SshErrorKind::HostKeyChanged},
      {"changed under accept-new", "[host.test]:2222 {other}\n", Mode::AcceptNew, {}, SshErrorKind::HostKeyChanged},
      {"changed under no", "[host.test]:2222 {other}\n", Mode::No, {}, {}, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row's text is a format string known only at run time, hence fmt::runtime.
    const std::string before = fmt::format(fmt::runtime(c.file), fmt::arg("server", line_of("server")), fmt::arg("other", line_of("other")));
    // Rewritten for each row, since an earlier one may have appended a key.
    write_file(file_, before);
    // The sink keeps events from all rows, so only the growth in their number tells whether this
    // row asked.
    const auto events_before = sink_.events().size();
    sink_.on_host_key([&](const Json&) { return c.answer; });
    ::testing::internal::CaptureStderr();
    auto decision = verify_server_key(check(c.mode), server_.get(), context(), {});
    const auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[builtin-ssh] pane 7: host key status="), std::string::npos) << err;
    if (c.error) {
      ASSERT_FALSE(decision);
      EXPECT_EQ(decision.error().kind, *c.error);
    } else {
      ASSERT_TRUE(decision) << debug_form(decision.error());
      EXPECT_EQ(decision->changed_key_accepted, c.changed_key_accepted);
    }
    const auto events = sink_.events();
    EXPECT_EQ(events.size() - events_before, c.prompted ? 1u : 0u);
    if (c.prompted) {
      const auto& p = events.back().payload;
      EXPECT_EQ(events.back().name, "builtin-host-key-prompt");
      EXPECT_EQ(p["pane_id"], 7);
      EXPECT_EQ(p["alias"], "db-main");  // whose question it is: two aliases may share an address
      EXPECT_EQ(p["hop"], "gate");
      EXPECT_EQ(p["info"]["host"], "host.test");
      EXPECT_EQ(p["info"]["port"], 2222);
      EXPECT_EQ(p["info"]["algorithm"], "ssh-ed25519");
      EXPECT_EQ(p["info"]["status"], "unknown");
      EXPECT_TRUE(p["info"]["fingerprint"].get<std::string>().starts_with("SHA256:"));
    }
    // An accepted key starts the empty file: no blank first line.
    EXPECT_EQ(read_file(file_), c.appended ? before + "[host.test]:2222 " + line_of("server") + "\n" : before);
    EXPECT_FALSE(fs::exists(dir_.path() / "second")) << "new keys go to the first file only";
  }
}

TEST_F(HostKeyDecisions, AnOpenPromptEndsAtItsDeadlineOrStopAndLateAnswersAreTold) {
  // No answer is set up in this test, so the prompt stays open until the 200 ms run out. That ends
  // as a Connection error, while a stop ends as Cancelled.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  auto decision = verify_server_key(check(Mode::Ask), server_.get(), context({}, deadline), {});
  ASSERT_FALSE(decision);
  EXPECT_EQ(decision.error().kind, SshErrorKind::Connection);
  ASSERT_EQ(sink_.events().size(), 1u);
  const auto late_id = sink_.events().back().payload["request_id"].get<std::uint64_t>();
  // Answering under the ended prompt's id must fail, so the user learns that the answer came too
  // late.
  auto late = broker_.respond_host_key({late_id, true});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "SSH接続は既に終了しています");

  std::stop_source stop;
  std::jthread closer([&] {
    // Waits for the second event, the first being the expired prompt's, so that the stop comes
    // while the new prompt is open and not before it.
    ASSERT_TRUE(sink_.wait_for_events(2));
    stop.request_stop();
  });
  // There is no deadline this time, so only the stop can end the wait.
  decision = verify_server_key(check(Mode::Ask), server_.get(), context(stop.get_token()), {});
  ASSERT_FALSE(decision);
  EXPECT_EQ(decision.error(), SshError::make(SshErrorKind::Cancelled, "SSHホスト鍵確認が中断されました"));
  EXPECT_EQ(read_file(file_), "");
}

TEST(HostKeyCheckFor, UsesEveryUserKnownHostsFileElseTheDefault) {
  ResolvedSshHost hop;
  hop.host = "h";
  EXPECT_EQ(host_key_check_for(hop, "/d/known_hosts", 1).known_hosts_files, std::vector<fs::path>{"/d/known_hosts"});
  // The host's own files replace the default instead of adding to it, and keep their order, which
  // matters because new keys go to the first.
  hop.user_known_hosts_files = {"/a", "/b"};
  EXPECT_EQ(host_key_check_for(hop, "/d/known_hosts", 1).known_hosts_files, (std::vector<fs::path>{"/a", "/b"}));
}

}  // namespace
}  // namespace bq::connection_backend
