// The ~/.ssh tree commands and the watcher's event through the bridge of a real served app.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "support/bridge_client.hpp"
#include "support/served_app.hpp"

namespace bq::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SshTreeCommandsTest : public ::testing::Test {
protected:
  SshTreeCommandsTest() {
    write("config", "# Web\nHost web db # old names\n  HostName web.example\n  User=deploy\n  Port 2222\n");
    app_ = std::make_unique<ServedApp>(ServedAppOptions{.env = {{"HOME", home_.string()}, {"USER", "ann"}}});
    page_ = std::make_unique<BridgeClient>(app_->port(), app_->token());
    // The watcher is in place once it says so; writes before that would go unseen.
    for (int i = 0; i < 500 && app_->stderr_text().find("SSH config file watcher started") == std::string::npos; ++i) {
      std::this_thread::sleep_for(10ms);
    }
  }
  void write(const fs::path& relative_to_ssh, std::string_view text) {
    fs::create_directories((ssh_ / relative_to_ssh).parent_path());
    std::ofstream(ssh_ / relative_to_ssh, std::ios::binary) << text;
  }
  std::size_t changes() const {
    std::size_t n = 0;
    for (const auto& e : page_->events()) n += e.name == "ssh-config-changed";
    return n;
  }
  // Waits for the n-th ssh-config-changed event.
  bool wait_changes(std::size_t n, std::chrono::milliseconds limit = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (changes() < n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    return changes() >= n;
  }

  TempDir dir_;
  fs::path home_ = dir_.path() / "home";
  fs::path ssh_ = home_ / ".ssh";
  std::unique_ptr<ServedApp> app_;
  std::unique_ptr<BridgeClient> page_;
};

TEST_F(SshTreeCommandsTest, TreeDetailsAndJumpHosts) {
  ASSERT_NE(app_->stderr_text().find("SSH config file watcher started"), std::string::npos) << app_->stderr_text();
  const auto hosts = page_->call("get_session_hosts");
  ASSERT_TRUE(hosts && hosts->ok);
  ASSERT_EQ(hosts->value.size(), 2U);
  EXPECT_EQ(hosts->value[0]["name"], "web");
  EXPECT_EQ(hosts->value[0]["display_name"], "Web");
  EXPECT_EQ(hosts->value[0]["user"], "deploy");
  EXPECT_EQ(hosts->value[0]["linked_aliases"], Json::array({"db"}));
  const auto details = page_->call("get_ssh_host_details", {{"input", {{"alias", "db"}}}});
  ASSERT_TRUE(details && details->ok);
  EXPECT_EQ(details->value, Json::parse(R"({"host":"web.example","user":"deploy","port":2222})"));
  const auto missing = page_->call("get_ssh_host_details", {{"input", {{"alias", "nope"}}}});
  ASSERT_TRUE(missing && !missing->ok);
  EXPECT_EQ(missing->value, "エイリアス 'nope' が見つかりません");
  const auto jumps = page_->call("get_proxy_jump_hosts");
  ASSERT_TRUE(jumps && jumps->ok);
  EXPECT_EQ(jumps->value.size(), 2U);
}

TEST_F(SshTreeCommandsTest, OutsideWritesOfConfigFilesAreAnnouncedOnce) {
  write("config", "Host changed\n");
  ASSERT_TRUE(wait_changes(1));
  EXPECT_EQ(page_->events().back().payload, Json(nullptr));
  write("work/config", "Host w\n");  // a folder created after start
  ASSERT_TRUE(wait_changes(2));
  // Files of other names: none. A config write afterwards marks the point where they were judged.
  std::this_thread::sleep_for(900ms);
  write("known_hosts", "x\n");
  write("config.bak", "x\n");
  write("Config", "x\n");
  std::this_thread::sleep_for(900ms);
  write("config", "Host marker\n");
  ASSERT_TRUE(wait_changes(3));
  std::this_thread::sleep_for(900ms);
  EXPECT_EQ(changes(), 3U);
}

}  // namespace
}  // namespace bq::test
