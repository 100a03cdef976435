// A file-pane command on the SSH command route whose child never ends: `scp` against a server whose
// SFTP subsystem never sends its version or never answers a READ (an open of a remote file), an
// entry command whose `ssh` the server holds for ever, and a download whose size check it holds. The pane's cancel finds the command and ends it, and so does the
// pane's close; the call answers "Transfer cancelled" within moments and no `scp` or `ssh` of the
// app is left.
#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/eventually.hpp"
#include "support/filer_scratch.hpp"
#include "support/process_probe.hpp"
#include "support/served_peer.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint8_t kPane = ServedPeer::kPane;
// Generous for a loaded machine; left alone, an open never ends and the held steps wait 60 s.
constexpr auto kStopped = 8s;

std::string text_of(const std::optional<BridgeReply>& reply) {
  if (!reply) return "no answer";
  return reply->value.is_string() ? reply->value.get<std::string>() : reply->value.dump();
}

// The server's sessions run every command as usual but hold those that hold `word` (one shell word
// of a `case` pattern): sshd runs the forced command, which runs the client's own command (or the
// SFTP server) unless it holds the word.
SshdOptions holds_commands_with(const std::string& word) {
  return {.config_lines = {"ForceCommand case \"$SSH_ORIGINAL_COMMAND\" in *" + word + "*) exec sleep 300;; esac; "
                           "exec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\""}};
}

SshdOptions sftp_never_answers() {
  return {.sftp_subsystem = std::string(BQ_BINARY_DIR) + "/tests/fake_sftp_subsystem no-version"};
}

// The test server's tree holds "/r/ok.txt", whose bytes it never sends.
SshdOptions sftp_never_reads() {
  return {.sftp_subsystem = std::string(BQ_BINARY_DIR) + "/tests/fake_sftp_subsystem silent-reads"};
}

// A served app on the "scp" backend whose pane "web" (id 4) reaches the server, which holds the file
// "notes.txt" in its work folder.
class HungServer : public ServedPeer {
public:
  explicit HungServer(SshdOptions options) : ServedPeer(std::move(options), "scp") {
    std::ofstream(sshd().work_dir() / "notes.txt") << "remote notes\n";
  }

  // The app's `ssh` and `scp` processes, at any depth below it.
  std::size_t openssh_children() const {
    std::size_t n = 0;
    for (const pid_t p : descendant_pids(app_pid())) {
      const auto name = program_name(p);
      n += name == "ssh" || name == "scp" ? 1 : 0;
    }
    return n;
  }
};

enum class Stop { Cancel, ClosePane };

void stop_pane(HungServer& server, Stop how, std::uint32_t pane = kPane) {
  const auto reply = server.page().call(how == Stop::Cancel ? "cancel_transfer" : "close_pane", {{"paneId", pane}}, 5s);
  ASSERT_TRUE(reply && reply->ok) << text_of(reply);
}

struct Case {
  const char* name;
  SshdOptions server;
  const char* command;
  // The command's own arguments: in the server's work folder, and a local folder of the test's.
  Json (*own)(const fs::path& work, const fs::path& local);
  const char* held_program;  // what the server runs while the command waits
};

TEST(HungPaneChildren, AnOpenAnEntryCommandAndADownloadEndAtTheirPanesCancelOrClose) {
  const Case cases[] = {
      {"open over scp", sftp_never_answers(), "filer_open_file",
       [](const fs::path& work, const fs::path&) { return Json{{"remotePath", (work / "notes.txt").string()}}; }, "fake_sftp_sub"},
      {"open over scp, no READ answered", sftp_never_reads(), "filer_open_file",
       [](const fs::path&, const fs::path&) { return Json{{"remotePath", "/r/ok.txt"}}; }, "fake_sftp_sub"},
      {"mkdir over ssh", holds_commands_with("mkdir"), "filer_mkdir",
       [](const fs::path& work, const fs::path&) { return Json{{"path", work.string()}, {"name", "new"}}; }, "sleep"},
      // The download asks the server for the sizes the copy must come to before scp starts.
      {"download's size check over ssh", holds_commands_with("find"), "filer_download_file",
       [](const fs::path& work, const fs::path& local) {
         return Json{{"remotePath", (work / "notes.txt").string()}, {"saveTo", (local / "notes.txt").string()}};
       },
       "sleep"},
  };
  for (const auto& c : cases) {
    for (const Stop how : {Stop::Cancel, Stop::ClosePane}) {
      SCOPED_TRACE(std::string(c.name) + (how == Stop::Cancel ? ", cancelled" : ", pane closed"));
      HungServer server(c.server);
      TempDir local;
      const auto id = server.start(c.command, c.own(server.sshd().work_dir(), local.path()));
      ASSERT_TRUE(eventually([&] { return server.server_processes(c.held_program) > 0; }, 30s)) << "the command never reached the server";
      // Held there, the command would never answer.
      EXPECT_FALSE(server.page().wait_reply(id, 500ms).has_value()) << "the server did not hold the command";
      stop_pane(server, how);
      const auto answer = server.page().wait_reply(id, kStopped);
      ASSERT_TRUE(answer.has_value()) << "the command went on after its pane's " << (how == Stop::Cancel ? "cancel" : "close");
      EXPECT_FALSE(answer->ok);
      EXPECT_EQ(text_of(answer), "Transfer cancelled");
      EXPECT_TRUE(eventually([&] { return server.openssh_children() == 0; }, 5s)) << "an ssh or scp child outlived the stop";
      EXPECT_TRUE(fs::is_empty(local.path())) << "a stopped command left something behind";
      // Nothing of the stopped command is left to cancel.
      const auto again = server.page().call("cancel_transfer", {{"paneId", kPane}}, 5s);
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(text_of(again), "No transfer in progress for pane 4");
    }
  }
}

// Two panes open the same remote file: the second waits for the first, whose scp the server holds.
// The waiting pane's cancel ends its own wait only; the first open ends with its own pane.
TEST(HungPaneChildren, AnOpenWaitingForAnotherPanesOpenOfTheSameFileEndsAtItsOwnCancel) {
  HungServer server(sftp_never_answers());
  const auto file = (server.sshd().work_dir() / "notes.txt").string();
  const auto first = server.start("filer_open_file", {{"remotePath", file}});
  ASSERT_TRUE(eventually([&] { return server.server_processes("fake_sftp_sub") > 0; }, 30s)) << "the first open never reached the server";
  const auto second = server.start("filer_open_file", {{"remotePath", file}, {"paneId", 5}});
  EXPECT_FALSE(server.page().wait_reply(second, 500ms).has_value()) << "the second open did not wait for the first";
  stop_pane(server, Stop::Cancel, 5);
  const auto waited = server.page().wait_reply(second, kStopped);
  ASSERT_TRUE(waited.has_value()) << "the second open went on waiting after its pane's cancel";
  EXPECT_EQ(text_of(waited), "Transfer cancelled");
  EXPECT_FALSE(server.page().wait_reply(first, 500ms).has_value()) << "the other pane's cancel ended the first open";
  stop_pane(server, Stop::ClosePane);
  const auto held = server.page().wait_reply(first, kStopped);
  ASSERT_TRUE(held.has_value()) << "the first open outlived its pane";
  EXPECT_EQ(text_of(held), "Transfer cancelled");
  EXPECT_TRUE(eventually([&] { return server.openssh_children() == 0; }, 5s)) << "an ssh or scp child outlived the stop";
}

}  // namespace
}  // namespace bq::test
