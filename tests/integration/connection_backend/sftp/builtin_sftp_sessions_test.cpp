// The pane's built-in SFTP session cache, with sessions on sftp-server over pipes in place of SSH
// channels: opened once and reused for the same alias, a new one for another alias, nothing kept
// after a failed open, a dead session never handed out again, and an open that outlives its pane's
// close not kept. Renames report the server's error with the built-in prefix; a command for the
// pane's connection needs a session that has one.
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "connection_backend/sftp/api.hpp"
#include "connection_backend/sftp/builtin_sftp_sessions.hpp"
#include "connection_backend/sftp/in_background.hpp"
#include "connection_backend/sftp/pipe_transport.hpp"
#include "support/sftp_server_pipes.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"

namespace bq::sftp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Session = BuiltinSftpSessions::Session;

class BuiltinSessions : public ::testing::Test {
protected:
  std::expected<Session, std::string> get(std::uint32_t pane, const std::string& alias) {
    return sessions_.get<std::string>(pane, {alias, "127.0.0.1", 2222, "me"},
                                      [&]() -> std::expected<Session, std::string> {
                                        ++opens_;
                                        if (during_open_) during_open_();
                                        if (fail_) return std::unexpected(std::string("SFTP接続に失敗しました"));
                                        return std::make_shared<BuiltinSftpSession>(alias, test::sftp_server_client(), nullptr);
                                      });
  }
  BuiltinSftpSessions sessions_;
  int opens_ = 0;
  bool fail_ = false;
  std::function<void()> during_open_;
};

TEST_F(BuiltinSessions, OpenedOnceReusedForTheSameAliasAndOpenedAnewForAnother) {
  ::testing::internal::CaptureStderr();
  auto first = get(3, "web");
  auto second = get(3, "web");
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(opens_, 1);
  const auto opening = said.find("[builtin-sftp] pane 3: opening session alias=web host=127.0.0.1 port=2222 user=me\n");
  const auto initialized = said.find("[builtin-sftp] pane 3: subsystem initialized\n");
  const auto reusing = said.find("[builtin-sftp] pane 3: reusing session alias=web\n");
  ASSERT_NE(opening, std::string::npos) << said;
  EXPECT_LT(opening, initialized);
  EXPECT_LT(initialized, reusing);
  EXPECT_EQ(said.find("opening session", initialized), std::string::npos);  // the second only reused

  auto other = get(3, "Web");  // aliases compare exactly
  ASSERT_TRUE(other);
  EXPECT_NE(other->get(), first->get());
  EXPECT_EQ(opens_, 2);
  EXPECT_TRUE((*first)->client().alive());  // a holder keeps its session working
  auto other_pane = get(4, "web");
  ASSERT_TRUE(other_pane);
  EXPECT_NE(other_pane->get(), first->get());
  EXPECT_EQ(opens_, 3);
}

TEST_F(BuiltinSessions, AFailedOpenKeepsNothingAndTheNextConnectsAnew) {
  ASSERT_TRUE(get(3, "web"));
  fail_ = true;
  auto failed = get(3, "other");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "SFTP接続に失敗しました");
  EXPECT_FALSE(sessions_.has(3));  // the old alias's session went before the new open
  fail_ = false;
  ASSERT_TRUE(get(3, "other"));
  EXPECT_EQ(opens_, 3);
}

TEST_F(BuiltinSessions, ADeadSessionIsNotHandedOutAgain) {
  auto first = get(3, "web");
  ASSERT_TRUE(first);
  const auto* pipes = dynamic_cast<const PipeTransport*>(&(*first)->client().transport());
  ASSERT_NE(pipes, nullptr);
  ASSERT_EQ(::kill(pipes->child_pid(), SIGKILL), 0);
  for (int i = 0; i < 500 && (*first)->alive(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE((*first)->alive());
  auto again = get(3, "web");
  ASSERT_TRUE(again);
  EXPECT_NE(again->get(), first->get());
  EXPECT_TRUE((*again)->alive());
  EXPECT_EQ(opens_, 2);
}

TEST_F(BuiltinSessions, AnOpenThatOutlivesItsPanesCloseIsNotKept) {
  during_open_ = [&] { sessions_.close(3); };  // the pane closes while its session is being opened
  auto session = get(3, "web");
  ASSERT_TRUE(session);  // the operation that opened it still gets it
  EXPECT_FALSE(sessions_.has(3));
  during_open_ = nullptr;
  ASSERT_TRUE(get(3, "web"));
  EXPECT_TRUE(sessions_.has(3));
  sessions_.close(3);
  sessions_.close(3);  // a second close finds nothing
  EXPECT_FALSE(sessions_.has(3));
}

TEST_F(BuiltinSessions, RenameReportsTheServersErrorWithThePrefix) {
  test::TempDir dir;
  std::ofstream(dir.path() / "a") << "a";
  auto session = get(3, "web");
  ASSERT_TRUE(session);
  ASSERT_TRUE(builtin_sftp_rename(**session, (dir.path() / "a").string(), (dir.path() / "b").string()));
  EXPECT_EQ(test::read_file(dir.path() / "b"), "a");
  auto missing = builtin_sftp_rename(**session, (dir.path() / "nothing").string(), (dir.path() / "c").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("Builtin SFTP: ", 0), 0u) << missing.error();
  EXPECT_TRUE(sessions_.has(3));  // the entry stays
}

TEST(BuiltinSessionCloseTask, ClosesThePanesSessionInTheBackground) {
  auto& sessions = builtin_sftp_sessions();
  auto opened = sessions.get<std::string>(77, {"web", "h", 22, "u"}, []() -> std::expected<Session, std::string> {
    return std::make_shared<BuiltinSftpSession>("web", test::sftp_server_client(), nullptr);
  });
  ASSERT_TRUE(opened);
  const std::weak_ptr<BuiltinSftpSession> watched = *opened;
  opened->reset();
  close_builtin_sftp_session_task(77);
  // The close runs on a thread of its own: wait until it has ended, not only until the session went,
  // so nothing of it still runs when the test program ends.
  for (int i = 0; i < 500 && sessions.closing_in_background() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(sessions.closing_in_background(), 0u);
  EXPECT_TRUE(watched.expired());  // closed and released: nobody else held it
  EXPECT_FALSE(sessions.has(77));
  close_builtin_sftp_session_task(78);  // a pane that never had one: nothing happens
  for (int i = 0; i < 500 && sessions.closing_in_background() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(sessions.closing_in_background(), 0u);
}

// A command for the pane's connection needs a cached session that runs on one: a pane closed
// meanwhile, or a session over another transport, answers with the sentence and runs nothing.
TEST(PaneConnectionCommand, NeedsThePanesSessionOnAConnection) {
  auto& sessions = builtin_sftp_sessions();
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  auto none = run_on_pane_connection(79, "true", deadline);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Builtin SFTP connection is not available");
  auto opened = sessions.get<std::string>(79, {"web", "h", 22, "u"}, []() -> std::expected<Session, std::string> {
    return std::make_shared<BuiltinSftpSession>("web", test::sftp_server_client(), nullptr);
  });
  ASSERT_TRUE(opened);
  auto piped = run_on_pane_connection(79, "true", deadline);
  ASSERT_FALSE(piped);
  EXPECT_EQ(piped.error(), "Builtin SFTP connection is not available");
  sessions.close(79);
}

}  // namespace
}  // namespace bq::sftp
