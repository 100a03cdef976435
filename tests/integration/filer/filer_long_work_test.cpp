// A delete or a paste of a file pane takes as long as its tree takes: a `rm` or `cp` that runs longer
// than any limit the pane keeps for its probes and listings still finishes, and the pane's cancel or
// its close ends it at once, with its whole process group. The slow programs stand first on the
// served app's PATH and run the real ones after a wait the test chooses.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "filer/runners.hpp"
#include "support/bridge_client.hpp"
#include "support/filer_scratch.hpp"
#include "support/served_app.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t kPane = 9;

class FilerLongWork : public testing::Test {
protected:
  FilerLongWork() {
    fs::create_directories(bin_);
    for (const char* tool : {"rm", "cp"}) {
      // Notes its pid, waits as long as the delay file says, then does the real work.
      std::ofstream(bin_ / tool) << fmt::format("#!/bin/sh\necho $$ >> '{0}/{1}.pids'\nsleep \"$(cat '{0}/delay')\"\nexec /bin/{1} \"$@\"\n",
                                                dir_.string(), tool);
      fs::permissions(bin_ / tool, fs::perms::owner_all);
    }
    page_ = std::make_unique<BridgeClient>(app_.port(), app_.token());
  }

  void delay(std::chrono::seconds s) { std::ofstream(dir_ / "delay") << s.count(); }

  // A WSL pane (this machine's shell) that names its pane id, as the page's deletes and pastes do.
  Json wsl(Json own) {
    own["paneId"] = kPane;
    return pane_args("wsl", std::move(own));
  }

  std::int64_t start_delete(const fs::path& path) { return page_->send_call("filer_delete", wsl({{"path", path.string()}})); }
  std::int64_t start_copy(const fs::path& from, const fs::path& to) {
    return page_->send_call("filer_copy_items", wsl({{"srcPaths", {from.string()}}, {"destDir", to.string()}}));
  }

  // The pid of the first run of `tool`, once it started.
  pid_t first_pid(const char* tool) {
    const auto file = dir_ / (std::string(tool) + ".pids");
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
      std::string line;
      if (std::ifstream in(file); in && std::getline(in, line) && !line.empty()) return std::stoi(line);
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << tool << " never started";
    return 0;
  }

  TempDir root_;
  fs::path dir_ = root_.path();
  fs::path bin_ = root_.path() / "bin";
  fs::path home_ = root_.path() / "home";
  fs::path work_ = [this] {
    fs::create_directories(root_.path() / "work");
    return root_.path() / "work";
  }();
  ServedApp app_{with_home(home_, {{"PATH", bin_.string() + ":" + std::getenv("PATH")}})};
  std::unique_ptr<BridgeClient> page_;
};

void make_tree(const fs::path& at) {
  fs::create_directories(at / "inner");
  std::ofstream(at / "inner" / "f.txt") << "bytes";
}

// The process is gone or a zombie, within a few seconds of its group's kill.
bool gone(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    const auto stat = read_file(fmt::format("/proc/{}/stat", pid));
    if (pid > 0 && (stat.empty() || stat.find(") Z") != std::string::npos)) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// Longer than every limit the file pane keeps (its probes, its listings): the work has none of its own.
TEST_F(FilerLongWork, ADeleteAndACopyLongerThanAnyStepLimitFinish) {
  const auto slow = std::chrono::duration_cast<std::chrono::seconds>(std::max(filer::kProbeLimit, filer::kListAttemptLimit)) + 1s;
  delay(slow);
  make_tree(work_ / "doomed");
  make_tree(work_ / "source");
  fs::create_directories(work_ / "dest");
  const auto started = std::chrono::steady_clock::now();
  const auto removal = start_delete(work_ / "doomed");
  const auto copy = start_copy(work_ / "source", work_ / "dest");
  for (const auto id : {removal, copy}) {
    const auto reply = page_->wait_reply(id, 120s);
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->ok) << reply->value.dump();
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, slow);
  EXPECT_FALSE(fs::exists(work_ / "doomed"));
  EXPECT_EQ(read_file(work_ / "dest" / "source" / "inner" / "f.txt"), "bytes");
}

// The pane's cancel stops a delete; the pane's close stops a copy. Each answers what happened, and
// the slow program's whole group is gone, so nothing more is deleted or copied.
TEST_F(FilerLongWork, CancelAndCloseStopTheWork) {
  delay(300s);
  make_tree(work_ / "kept");
  const auto removal = start_delete(work_ / "kept");
  const auto rm = first_pid("rm");
  auto cancelled = page_->call("cancel_transfer", {{"paneId", kPane}});
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_TRUE(cancelled->ok) << cancelled->value.dump();
  auto reply = page_->wait_reply(removal, 30s);
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->value, "Delete cancelled");
  EXPECT_TRUE(gone(rm));
  EXPECT_EQ(read_file(work_ / "kept" / "inner" / "f.txt"), "bytes");

  make_tree(work_ / "source");
  fs::create_directories(work_ / "dest");
  const auto copy = start_copy(work_ / "source", work_ / "dest");
  const auto cp = first_pid("cp");
  auto closed = page_->call("close_pane", {{"paneId", kPane}});
  ASSERT_TRUE(closed.has_value());
  reply = page_->wait_reply(copy, 30s);
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->value, "Copy cancelled");
  EXPECT_TRUE(gone(cp));
  EXPECT_TRUE(fs::is_empty(work_ / "dest"));
}

}  // namespace
}  // namespace bq::test
