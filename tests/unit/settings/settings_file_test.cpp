/*
 * Checks how settings reach the disk and come back, with the configuration folder pointed at a
 * temporary directory. Each test starts from the default settings and changes a few fields, then
 * goes through store_settings, the in-memory SettingsState or read_settings_at_start. The cases
 * cover a write stopped before its rename, agent settings seen by the built-in SSH side, and a
 * start from a file that holds the API key in plain text.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "connection_backend/builtin/builtin_ssh_settings.hpp"
#include "platform/atomic_file.hpp"
#include "platform/paths.hpp"
#include "settings/settings_file.hpp"
#include "support/test_env.hpp"

namespace bq::settings {
namespace {

class SettingsFile : public ::testing::Test {
protected:
  void SetUp() override {
    // The folder is made up front because one test writes settings.json itself, and a plain
    // ofstream does not create folders.
    dir_ = config_.path() / "brisquel";
    std::filesystem::create_directories(dir_);
  }
  test::TempDir config_;
  // Members are built in declaration order, so config_ must stay above this line, which uses its
  // path.
  test::ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.path().c_str()};
  test::ScopedEnv no_bus_{"DBUS_SESSION_BUS_ADDRESS", ""};
  std::filesystem::path dir_;
};

TEST_F(SettingsFile, AnInterruptedWriteLeavesTheOldFileWhole) {
  SettingsState state;
  auto first = default_app_settings();
  first.font_size = 11;
  ASSERT_TRUE(store_settings(state, first).has_value());
  const auto before = platform::read_file(dir_ / "settings.json").value();

  auto second = first;
  second.font_size = 30;
  platform::AtomicWriteOptions crash;
  // Returning false stops the write after the new text is prepared but before it takes the old
  // file's place.
  crash.before_rename = [](const std::filesystem::path&) { return false; };  // the process "dies" here
  EXPECT_FALSE(store_settings(state, second, crash).has_value());
  EXPECT_EQ(platform::read_file(dir_ / "settings.json").value(), before);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 1u);  // no temporary file left behind
}

TEST_F(SettingsFile, AgentSettingsReachTheBuiltinConnections) {
  SettingsState state;
  // A null state is accepted and read as the defaults, with the built-in agent off.
  EXPECT_FALSE(connection_backend::read_builtin_ssh_settings(nullptr).builtin_agent);  // the defaults
  auto s = default_app_settings();
  s.agent_backend = AgentBackend::Builtin;
  s.builtin_agent_enabled_identity_files = {"/k/a", "/k/b"};
  s.builtin_agent_auto_identity_files = {"/k/c"};
  state.replace(s);
  auto read = connection_backend::read_builtin_ssh_settings(&state);
  EXPECT_TRUE(read.builtin_agent);
  EXPECT_EQ(read.enabled_identity_files, (std::vector<std::filesystem::path>{"/k/a", "/k/b"}));
  EXPECT_EQ(read.auto_identity_files, (std::vector<std::filesystem::path>{"/k/c"}));
  // The identity lists stay set in s; the backend choice alone turns the built-in agent off.
  s.agent_backend = AgentBackend::System;
  state.replace(s);
  EXPECT_FALSE(connection_backend::read_builtin_ssh_settings(&state).builtin_agent);
}

TEST_F(SettingsFile, StartupReadOfAFileWrittenBeforeTheKeyring) {
  auto s = default_app_settings();
  s.llm_api_key = "legacy-key";
  // The Command target keeps the API key in the text, which the read below depends on. The
  // temporary stream is destroyed at the end of the statement, so the file is flushed and closed
  // before it is read.
  std::ofstream(dir_ / "settings.json") << serialize(s, SettingsTarget::Command);
  auto start = read_settings_at_start(false);
  EXPECT_EQ(start.settings.llm_api_key, "legacy-key");  // no keyring entry: the old file's key is taken
  EXPECT_FALSE(start.unreadable_file);
  EXPECT_EQ(read_settings_at_start(true).settings, default_app_settings());  // safe boot opens nothing
}

}  // namespace
}  // namespace bq::settings
