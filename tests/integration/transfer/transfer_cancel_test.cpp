// A cancel, or closing the pane, stops every kind of long transfer work, not only the byte copies: the `cp` of the WSL
// route, scp's folder steps and the local folder walk. `cp` and `scp` are wrapped here by scripts that
// wait a minute before copying anything named "zzslow", so a cancel always lands while they run: the
// command must then answer "Transfer cancelled" at once, with nothing written and no child left.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/filer_scratch.hpp"
#include "support/process_probe.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"
#include "support/transfer_trees.hpp"

namespace bq::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// `cp` and `scp` that, for any operand holding "zzslow", first mark that they started, then wait.
fs::path slow_programs(const fs::path& bin) {
  fs::create_directories(bin);
  for (const char* name : {"cp", "scp"}) {
    write_file(bin / name, fmt::format("#!/bin/sh\n"
                                       "case \"$*\" in *zzslow*) : > \"$SLOW_MARK\"; sleep 60;; esac\n"
                                       "PATH=${{PATH#*:}} exec {} \"$@\"\n",
                                       name));
    fs::permissions(bin / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  }
  return bin;
}

class TransferCancel : public testing::Test {
protected:
  TransferCancel() {
    sshd_.write_client_home(home_, "web");
    page_ = std::make_unique<BridgeClient>(app_.port(), app_.token());
  }

  // Sends `cmd`, cancels the pane (or closes it) once `started` holds, and gives the command's answer.
  BridgeReply cancel_when(const std::string& cmd, Json args, const std::function<bool()>& started, bool close = false) {
    const auto pane = args["paneId"];
    const auto id = page_->send_call(cmd, args);
    std::optional<BridgeReply> early;
    while (!started() && !(early = page_->wait_reply(id, 2ms))) {
    }
    if (early) {
      ADD_FAILURE() << "answered before the cancel: " << early->value.dump();
      return *early;
    }
    auto cancel = page_->call(close ? "close_pane" : "cancel_transfer", {{"paneId", pane}});
    EXPECT_TRUE(cancel && cancel->ok) << (cancel ? cancel->value.dump() : "no answer");
    // Well before the wrapped program's minute is over.
    auto reply = page_->wait_reply(id, 30s);
    if (!reply) ADD_FAILURE() << cmd << ": no answer after the cancel";
    // Nothing of the pane runs any more, so a second cancel finds nothing, and says so.
    auto again = page_->call("cancel_transfer", {{"paneId", pane}});
    EXPECT_TRUE(again && !again->ok);
    if (again) {
      EXPECT_EQ(again->value, fmt::format("No transfer in progress for pane {}", pane.dump()));
    }
    return reply.value_or(BridgeReply{});
  }
  bool slow_started() const { return fs::exists(mark_); }
  // What the test wrote below `dir` goes to the SSH user, who writes there.
  void own_like(const fs::path& dir) const {
    struct stat st {};
    ASSERT_EQ(::stat(sshd_.work_dir().c_str(), &st), 0);
    chown_tree(dir, st.st_uid, st.st_gid);
  }
  fs::path next_dir() {
    fs::remove(mark_);
    const auto dir = sshd_.work_dir() / fmt::format("case {}", ++cases_);
    fs::create_directories(dir);
    return dir;
  }

  TempDir root_;
  fs::path home_ = root_.path() / "home";
  fs::path mark_ = root_.path() / "slow started";
  fs::path bin_ = slow_programs(root_.path() / "bin");
  Sshd sshd_;
  ServedApp app_{with_home(home_, {{"PATH", bin_.string() + ":" + std::getenv("PATH")}, {"SLOW_MARK", mark_.string()}})};
  std::unique_ptr<BridgeClient> page_;
  int cases_ = 0;
};

TEST_F(TransferCancel, TheChildOfEveryFolderAndFileStepIsEndedAndNothingIsWritten) {
  struct Case {
    const char* name;
    const char* route;
    const char* backend;
    const char* cmd;
    bool upload;
    bool folder;
    bool merge;          // the folder is there already
    bool close = false;  // the pane is closed instead
  };
  const Case cases[] = {
      {"WSL folder upload", "wsl", "", "filer_upload_items", true, true, false},
      {"WSL folder merge", "wsl", "", "filer_upload_items", true, true, true},
      {"WSL folder download", "wsl", "", "filer_download_items", false, true, false},
      {"WSL file upload", "wsl", "", "filer_upload_file", true, false, false},
      {"scp folder upload", "ssh", "scp", "filer_upload_items", true, true, false},
      {"scp folder merge", "ssh", "scp", "filer_upload_items", true, true, true},
      {"scp folder download", "ssh", "scp", "filer_download_items", false, true, false},
      {"scp file download", "ssh", "scp", "filer_download_file", false, false, false},
      {"scp file upload", "ssh", "scp", "filer_upload_file", true, false, false},
      {"WSL folder merge, pane closed", "wsl", "", "filer_upload_items", true, true, true, true},
      {"scp folder upload, pane closed", "ssh", "scp", "filer_upload_items", true, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.backend) set_backend(*page_, c.backend);
    const auto dir = next_dir();
    const auto from = dir / "from", to = dir / "to";
    write_file(from / "zzslow F" / "zzslow inner" / "a", "a");
    write_file(from / "zzslow F" / "zzslow b", "b");
    write_file(from / "zzslow file", "f");
    fs::create_directories(to);
    if (c.merge) fs::create_directories(to / "zzslow F");
    own_like(dir);
    const auto before = tree_of(to);
    const std::string item = c.folder ? "zzslow F" : "zzslow file";
    Json own;
    if (std::string(c.cmd) == "filer_upload_items") own = {{"localPaths", {(from / item).string()}}, {"remoteDir", to.string()}};
    if (std::string(c.cmd) == "filer_download_items")
      own = {{"remotePaths", {(from / item).string()}}, {"saveToDir", to.string()}, {"basePath", from.string()}};
    if (std::string(c.cmd) == "filer_upload_file") own = {{"localPath", (from / item).string()}, {"remotePath", (to / item).string()}};
    if (std::string(c.cmd) == "filer_download_file") own = {{"remotePath", (from / item).string()}, {"saveTo", (to / item).string()}};
    auto args = pane_args(c.route, own);
    args["paneId"] = 4;
    auto reply = cancel_when(c.cmd, args, [&] { return slow_started(); }, c.close);
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "Transfer cancelled");
    // Named by this run's own folder, so a run of the same test beside it is not counted.
    EXPECT_EQ(processes_with((dir / "").string()).size(), 0u) << "a child of the cancelled step still runs";
    EXPECT_EQ(tree_of(to), before);
  }
}

TEST_F(TransferCancel, TheLocalFolderWalkStopsAtTheNextEntry) {
  const auto dir = next_dir();
  constexpr int kFiles = 3000;
  for (int i = 0; i < kFiles; ++i) write_file(dir / "from" / "F" / fmt::format("f{:04}", i), std::string(4096, 'x'));
  fs::create_directories(dir / "to");
  auto args = pane_args("local", {{"localPaths", {(dir / "from" / "F").string()}}, {"remoteDir", (dir / "to").string()}});
  args["paneId"] = 6;
  auto reply = cancel_when("filer_upload_items", args, [&] {
    std::error_code ec;
    return fs::exists(dir / "to" / "F", ec) && !fs::is_empty(dir / "to" / "F", ec);
  });
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "Transfer cancelled");
  const auto copied = tree_of(dir / "to" / "F");
  EXPECT_LT(copied.size(), static_cast<std::size_t>(kFiles));
  for (const auto& [name, content] : copied) EXPECT_EQ(content, std::string(4096, 'x')) << name;
  EXPECT_FALSE(has_partials(dir / "to"));
}

}  // namespace
}  // namespace bq::test
