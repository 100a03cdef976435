// External SFTP through the user's own OpenSSH client against a real sshd on loopback: one `ssh` per
// pane and host, a new one for another host text, the texts when `ssh` is missing or cannot log in,
// no truncated file under the real name when the server dies mid-transfer, reconnecting afterwards,
// and no `ssh` outliving its pane.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include "connection_backend/sftp/pipe_transport.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"
#include "support/transfer_trees.hpp"
#include "transfer/external_sftp_transfer.hpp"
#include "transfer/openssh_command.hpp"
#include "transfer/transfer_paths.hpp"
#include "platform/spawn.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::random_bytes;
using namespace std::chrono_literals;

bool process_gone(int pid, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    if (!fs::exists(fs::path("/proc") / std::to_string(pid))) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

int ssh_pid(const sftp::SftpClient& client) {
  const auto* pipes = dynamic_cast<const sftp::PipeTransport*>(&client.transport());
  return pipes ? pipes->child_pid() : 0;
}

// Calls `action` once, at the first progress event of a transfer.
struct OnFirstProgress final : bridge::EventSink {
  std::function<void()> action;
  std::atomic<int> events = 0;
  void emit(std::string_view, const Json&) override {
    if (events++ == 0) action();
  }
  void emit_pty_output(std::uint8_t, bool, bool, std::span<const std::byte>) override {}
};

class ExternalSftp : public ::testing::Test {
protected:
  void SetUp() override {
    sshd_.emplace();
    sshd_->write_client_home(home_.path(), "web");
    sshd_->write_client_home(home_.path(), "Web");
    wrap_passwd();
  }
  // OpenSSH's client takes its home from the passwd entry: nss_wrapper points it at the scratch home.
  void wrap_passwd() {
    for (auto& [k, v] : test::nss_wrapper_env(home_.path())) env_.push_back(std::make_unique<test::ScopedEnv>(k.c_str(), v.c_str()));
  }
  // A new server in the old one's place, under the same alias.
  void restart_server() {
    sshd_.emplace();
    fs::remove(home_.path() / ".ssh" / "config");
    sshd_->write_client_home(home_.path(), "web");
  }
  void TearDown() override { connections_.reset(); }
  // The server's files, made readable and writable for the login user.
  fs::path remote(std::string_view name) const { return sshd_->work_dir() / name; }
  // A file of the login user's, as if it had made it.
  void put_remote(std::string_view name, const std::string& data) {
    std::ofstream(remote(name), std::ios::binary) << data;
    const passwd* pw = ::getpwnam(sshd_->user().c_str());
    ASSERT_NE(pw, nullptr);
    ASSERT_EQ(::chown(remote(name).c_str(), pw->pw_uid, pw->pw_gid), 0);
  }
  ExternalTransfer transfer(ProgressReporter& reporter, std::uint32_t pane = 3) {
    return {*connections_, reporter, &cancel_, "web", pane, 0, 1};
  }

  test::TempDir home_, local_;
  std::optional<test::Sshd> sshd_;
  std::vector<std::unique_ptr<test::ScopedEnv>> env_;
  std::atomic<int> connects_ = 0;
  std::atomic<bool> cancel_ = false;
  std::unique_ptr<ExternalSftpConnections> connections_ = std::make_unique<ExternalSftpConnections>(
      [this](const std::string& host) {
        ++connects_;
        return connect_over_ssh("ssh", host);
      });
  ProgressThrottle throttle_;
  ProgressReporter quiet_{nullptr, throttle_};
};

TEST_F(ExternalSftp, OneSshPerPaneAndHostTextAndTheCacheHandsItOut) {
  put_remote("a.txt", "alpha");
  ASSERT_TRUE(sftp_download_file_with_progress(transfer(quiet_), remote("a.txt"), (local_.path() / "a.txt").string()));
  auto first = connections_->get(3, "web");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(connects_.load(), 1);  // two operations of the pane, one `ssh`
  EXPECT_EQ(read_file(local_.path() / "a.txt"), "alpha");

  auto other_case = connections_->get(3, "Web");  // host texts compare exactly
  ASSERT_TRUE(other_case) << other_case.error();
  EXPECT_EQ(connects_.load(), 2);
  EXPECT_NE(first->get(), other_case->get());
  EXPECT_TRUE((*first)->stat(remote("a.txt").string()));  // the replaced client still serves its holder

  auto other_pane = connections_->get(4, "Web");
  ASSERT_TRUE(other_pane);
  EXPECT_NE(other_pane->get(), other_case->get());
  EXPECT_EQ(connects_.load(), 3);
}

TEST_F(ExternalSftp, WithoutSshOnPathTheStartFailsWithTheSystemsText) {
  test::ScopedEnv path("PATH", "/nonexistent");
  auto r = connections_->get(3, "web");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to start SSH SFTP subsystem: No such file or directory (os error 2)");
  EXPECT_FALSE(connections_->has(3));
}

TEST_F(ExternalSftp, ALoginThatFailsGivesSshsOwnWords) {
  std::ofstream(home_.path() / ".ssh" / "config", std::ios::app) << "\nHost nokey\n  HostName 127.0.0.1\n  Port "
                                                                  << sshd_->port() << "\n  BatchMode yes\n  IdentityFile /nonexistent\n";
  auto r = connections_->get(3, "nokey");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Failed to establish SFTP connection: ", 0), 0u) << r.error();
  EXPECT_NE(r.error().find("Permission denied"), std::string::npos) << r.error();
}

TEST_F(ExternalSftp, UploadAndDownloadATreeOverSsh) {
  fs::create_directories(local_.path() / "proj" / "sub");
  std::ofstream(local_.path() / "proj" / "a.txt") << "a";
  std::ofstream(local_.path() / "proj" / "sub" / "b.bin", std::ios::binary) << random_bytes(3 << 20);
  ASSERT_TRUE(sftp_upload_dir_recursive(transfer(quiet_), (local_.path() / "proj").string(), remote("proj").string()));
  EXPECT_TRUE(read_file(remote("proj/sub/b.bin")) == read_file(local_.path() / "proj" / "sub" / "b.bin"));
  auto down = sftp_download_dir_recursive(transfer(quiet_), remote("proj").string(), (local_.path() / "back").string());
  ASSERT_TRUE(down) << down.error();
  EXPECT_TRUE(read_file(local_.path() / "back" / "sub" / "b.bin") == read_file(local_.path() / "proj" / "sub" / "b.bin"));
  EXPECT_EQ(read_file(local_.path() / "back" / "a.txt"), "a");
  EXPECT_EQ(connects_.load(), 1);
}

TEST_F(ExternalSftp, ServerKilledMidTransferLeavesNoTruncatedFileAndTheNextOperationReconnects) {
  const std::string big = random_bytes(48 << 20);
  put_remote("big", big);
  std::ofstream(local_.path() / "up", std::ios::binary) << big;
  const fs::path down_target = local_.path() / "big";
  std::ofstream(down_target) << "old download";
  put_remote("up", "old upload");

  OnFirstProgress killer;
  killer.action = [&] { sshd_->kill(); };
  ProgressThrottle every_time([] { static auto t = std::chrono::steady_clock::now(); return t += 1s; });
  ProgressReporter reporter(&killer, every_time);
  auto down = sftp_download_file_with_progress(transfer(reporter), remote("big").string(), down_target.string());
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().rfind("SFTP download failed: ", 0), 0u) << down.error();
  EXPECT_EQ(read_file(down_target), "old download");
  EXPECT_FALSE(test::has_partials(down_target.parent_path()));

  // A new server in the old one's place; the pane's dead connection is replaced, not handed out.
  restart_server();
  put_remote("up", "old upload");

  killer.events = 0;
  killer.action = [&] { sshd_->kill(); };
  auto up = sftp_upload_file_with_progress(transfer(reporter), (local_.path() / "up").string(), remote("up").string());
  ASSERT_FALSE(up);
  EXPECT_TRUE(read_file(remote("up")) == "old upload");  // the target was never written in place
  EXPECT_EQ(connects_.load(), 2);

  restart_server();
  put_remote("small", "after the restart");
  auto again = sftp_download_file_with_progress(transfer(quiet_), remote("small").string(), down_target.string());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_file(down_target), "after the restart");
  EXPECT_EQ(connects_.load(), 3);
}

TEST_F(ExternalSftp, NoSshOutlivesItsPane) {
  auto client = connections_->get(3, "web");
  ASSERT_TRUE(client) << client.error();
  const int pid = ssh_pid(**client);
  ASSERT_GT(pid, 0);
  client->reset();
  connections_->remove(3);  // what closing the pane does
  EXPECT_TRUE(process_gone(pid, 10s));
  EXPECT_FALSE(connections_->has(3));
}

// The scp command lines run for real: names with spaces, quotes and glob characters arrive under
// exactly their own names, and a download source matches only the file it names.
TEST_F(ExternalSftp, ScpCommandLinesCarryAwkwardNamesExactly) {
  const std::string name = "we ird'*[x] $(name).txt";
  put_remote(name, "the one");
  put_remote("we ird'x $(name).txt", "a decoy the pattern would match");
  const fs::path got = local_.path() / "got.txt";
  auto down = scp_download_command("web", remote(name).string(), got.string(), false);
  ASSERT_TRUE(down) << down.error();
  auto run = platform::run_capture(*down, {.time_limit = 60s});
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->ok()) << run->err;
  EXPECT_EQ(read_file(got), "the one");

  const std::string up_name = "up 'q' *?.txt";
  auto up = scp_upload_command("web", got.string(), remote(up_name).string(), false);
  ASSERT_TRUE(up) << up.error();
  run = platform::run_capture(*up, {.time_limit = 60s});
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->ok()) << run->err;
  EXPECT_EQ(read_file(remote(up_name)), "the one");

  fs::create_directories(remote("dir [1]"));
  put_remote("dir [1]/in it", "inside");
  fs::create_directories(local_.path() / "into");
  auto tree = scp_download_command("web", remote("dir [1]").string(), (local_.path() / "into").string(), true);
  ASSERT_TRUE(tree) << tree.error();
  run = platform::run_capture(*tree, {.time_limit = 60s});
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->ok()) << run->err;
  EXPECT_EQ(read_file(local_.path() / "into" / "dir [1]" / "in it"), "inside");

  // The remote shell commands: the path is one word whatever it holds.
  auto is_dir = remote_is_dir_command("web", remote("dir [1]").string());
  ASSERT_TRUE(is_dir);
  run = platform::run_capture(*is_dir, {.time_limit = 60s});
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->ok()) << run->err;
}

TEST_F(ExternalSftp, AnAliasThatReadsAsAnOptionIsRefusedAndNothingRuns) {
  const fs::path witness = local_.path() / "ran";
  auto r = connections_->get(3, "-oProxyCommand=touch " + witness.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Invalid host: ", 0), 0u) << r.error();
  EXPECT_FALSE(fs::exists(witness));
  EXPECT_EQ(connects_.load(), 1);  // asked, and refused before any program started
}

}  // namespace
}  // namespace bq::transfer
