// The ~/.ssh tree commands and the watcher's event through the bridge of a real served app.
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>
#include <thread>

#include "support/bridge_client.hpp"
#include "support/scratch_ssh_home.hpp"
#include "support/served_app.hpp"
#include "support/ssh_g_oracle.hpp"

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

  // After `seen` announcements: an outside write of ~/.ssh/config gives exactly one more. Waits out
  // the second in which the watcher ignores events after a resume, and the debounce after the write.
  void expect_one_more_for_an_outside_write(std::size_t seen) {
    std::this_thread::sleep_for(1100ms);
    EXPECT_EQ(changes(), seen);
    write("config", "Host marker\n");
    ASSERT_TRUE(wait_changes(seen + 1));
    std::this_thread::sleep_for(900ms);
    EXPECT_EQ(changes(), seen + 1);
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
  EXPECT_EQ(missing->value, "Alias 'nope' not found");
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

TEST_F(SshTreeCommandsTest, EditsAnswerNullOrTheirMessageAndAnnounceNothing) {
  ASSERT_NE(app_->stderr_text().find("SSH config file watcher started"), std::string::npos) << app_->stderr_text();
  const std::string config = (ssh_ / "config").string();
  write("id_app", "KEY");
  struct Call {
    std::string_view command;
    Json args;
    Json answer;  // null, or the error message
    bool ok;
  };
  const Call calls[] = {
      {"add_session_host", {{"input", {{"raw_block", "Host app\n  HostName app.example"}}}}, nullptr, true},
      {"add_session_host", {{"input", {{"raw_block", "  User x"}}}}, "Invalid host block", false},
      {"update_session_host",
       {{"input", {{"raw_block", "Host app\n  HostName app2.example"}, {"original_host_line", "Host app"}}}}, nullptr, true},
      {"update_session_host", {{"input", {{"raw_block", "Host app"}}}}, "original_host_line is required for update", false},
      {"split_session_host_alias", {{"rawHostLine", "Host web db # old names"}, {"sourceFile", config}}, nullptr, true},
      {"split_session_host_alias", {{"rawHostLine", "Host app"}, {"sourceFile", nullptr}},
       "This host has no linked aliases to split", false},
      {"reorder_session_items",
       {{"input", {{"parent_source_file", nullptr}, {"items", Json::array({{{"type", "host"}, {"name", "app"}},
                                                                             {{"type", "host"}, {"name", "web"}}})}}}},
       nullptr, true},
      {"reorder_session_items",
       {{"input", {{"items", Json::array({{{"type", "host"}, {"name", "nope"}}})}}}},
       "Could not resolve a session item in config: no Host line of ~/.ssh/config lists the host \"nope\", so the "
       "new order cannot place it. Nothing was changed. Reload the panel and try again",
       false},
      {"add_session_folder", {{"input", {{"folder_name", "work"}}}}, nullptr, true},
      {"add_session_folder", {{"input", {{"folder_name", "work"}}}}, "Folder 'work' already exists", false},
      {"rename_session_folder", {{"input", {{"folder_source_file", (ssh_ / "work/config").string()}, {"new_name", "team"}}}},
       nullptr, true},
      {"rename_session_folder", {{"input", {{"new_name", "team"}}}}, "folder_source_file is required", false},
      {"move_identity_files",
       {{"input", {{"raw_block", "Host app\n  IdentityFile ~/.ssh/id_app"},
                   {"confirms", Json::array({{{"key_path", (ssh_ / "id_app").string()},
                                              {"dest_path", (ssh_ / "team/id_app").string()},
                                              {"move_it", true}}})}}}},
       "Host app\n  IdentityFile ~/.ssh/team/id_app", true},
      {"delete_session_host", {{"input", {{"name", "db"}}}}, nullptr, true},
      {"delete_session_host", {{"input", {{"name", "db"}}}}, "Host 'db' not found", false},
      {"delete_session_folder", {{"input", {{"folder_source_file", (ssh_ / "team/config").string()}}}}, nullptr, true},
      {"delete_session_folder", {{"input", {{"folder_source_file", config}}}}, "Invalid folder path", false},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(fmt::format("{} {}", c.command, c.args.dump()));
    const auto r = page_->call(std::string(c.command), c.args);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->ok, c.ok);
    EXPECT_EQ(r->value, c.answer);
  }
  const auto hosts = page_->call("get_session_hosts");
  ASSERT_TRUE(hosts && hosts->ok);
  std::vector<std::string> names;
  for (const auto& h : hosts->value) names.push_back(h["name"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"app", "web"}));
  EXPECT_FALSE(fs::exists(ssh_ / "work"));
  EXPECT_FALSE(fs::exists(ssh_ / "team"));
  EXPECT_FALSE(fs::exists(ssh_ / "id_app"));
  // None of the program's own writes is announced; an outside write afterwards is, once.
  expect_one_more_for_an_outside_write(0);
}

TEST_F(SshTreeCommandsTest, RepairsOverTheBridgeMakeOrphansReachableAgain) {
  ASSERT_NE(app_->stderr_text().find("SSH config file watcher started"), std::string::npos) << app_->stderr_text();
  const SshGOracle oracle(home_, "ann", ssh_ / "config");
  // The orphan's host first resolves to its own name only: ssh does not read its file.
  write("work/config", "Host orphan\n  HostName orphan.example\n");
  write("config", "# Web\nHost web db # old names\n  HostName web.example\n  Include gone.conf ok.conf # two\n");
  write("ok.conf", "");
  EXPECT_EQ(oracle.run({"orphan"}).value("hostname"), "orphan");
  const auto web_before = oracle.run({"web"}).options;
  std::this_thread::sleep_for(900ms);  // the writes above are announced apart from what follows
  const auto outside = changes();

  const auto candidates = page_->call("inspect_ssh_config_integrity");
  ASSERT_TRUE(candidates && candidates->ok);
  ASSERT_EQ(candidates->value.size(), 2U) << candidates->value.dump();
  const auto reloads = [&] {
    std::size_t n = 0;
    for (const auto& e : page_->events()) n += e.name == "ssh-config-reload-requested";
    return n;
  };
  const auto unknown = page_->call("apply_ssh_config_repairs", {{"candidateIds", Json::array({"orphan|nowhere"})}});
  ASSERT_TRUE(unknown && unknown->ok);
  EXPECT_EQ(slurp(ssh_ / "config"), "# Web\nHost web db # old names\n  HostName web.example\n  Include gone.conf ok.conf # two\n");
  Json ids = Json::array();
  for (const auto& c : candidates->value) ids.push_back(c["id"]);
  const auto applied = page_->call("apply_ssh_config_repairs", {{"candidateIds", ids}});
  ASSERT_TRUE(applied && applied->ok);
  EXPECT_EQ(applied->value, Json(nullptr));
  EXPECT_EQ(slurp(ssh_ / "config"),
            "Include ~/.ssh/work/config\n# Web\nHost web db # old names\n  HostName web.example\n  Include ok.conf # two\n");
  EXPECT_EQ(oracle.run({"orphan"}).value("hostname"), "orphan.example");
  EXPECT_EQ(oracle.run({"web"}).options, web_before);
  const auto after_success = reloads();
  EXPECT_EQ(after_success, 2U);  // the unknown id ran too: nothing to do is a success

  // A failed run (a reached file that is not UTF-8) sends no reload request.
  std::this_thread::sleep_for(1100ms);  // the watcher ignores the second after a resume
  write("work/config", "Host \xff\n");
  ASSERT_TRUE(wait_changes(outside + 1));  // announced before the command pauses the watcher
  const auto failed = page_->call("apply_ssh_config_repairs", {{"candidateIds", ids}});
  ASSERT_TRUE(failed && !failed->ok);
  EXPECT_TRUE(failed->value.get<std::string>().starts_with("Failed to read config ")) << failed->value.dump();
  EXPECT_EQ(reloads(), after_success);

  // None of the repairs' own writes is announced; an outside write afterwards is, once.
  expect_one_more_for_an_outside_write(outside + 1);  // the outside write of work/config
}

}  // namespace
}  // namespace bq::test
