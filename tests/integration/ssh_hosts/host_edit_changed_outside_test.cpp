// Edit host while another program changes the block on disk: the save names the block's text as the
// dialog read it, and a block that no longer reads so is refused as changed outside, every file left
// byte for byte as it was, so what the other program wrote is what ssh keeps using. A change to
// another block does not stop the edit, and the edit keeps it. Judged by `ssh -G`.
#include <gtest/gtest.h>

#include <functional>

#include "ssh_hosts/folder_edits.hpp"
#include "ssh_hosts/host_edits.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "support/file_tree.hpp"
#include "support/scratch_ssh_home.hpp"
#include "support/ssh_g_oracle.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kConfig =
    "# front door\nHost alpha\n  HostName 10.0.0.1\n  User alpha-user\n\nHost beta\n  HostName 10.0.0.2\n";

class HostEditChangedOutside : public ::testing::Test {
protected:
  void SetUp() override {
    home_.write("config", kConfig);
    home_.write("web/config", "Host w1\n  HostName 10.0.0.3\n");
  }

  SshHost entry(const std::string& alias) const {
    for (const auto& h : get_ssh_hosts()) {
      if (h.name == alias) return h;
    }
    ADD_FAILURE() << alias << " not in the tree";
    return {};
  }

  // The dialog's save of `read` (the entry as the tree gave it) with User changed to `user`, into
  // `target` (none: the block's own file).
  std::expected<void, std::string> save_user(const SshHost& read, const std::string& user,
                                             const std::optional<fs::path>& target = std::nullopt) const {
    const auto block = "# front door\nHost alpha\n  HostName 10.0.0.1\n  User " + user + "\n";
    return update_ssh_host({.raw_block = block,
                            .source_file = (target ? *target : config()).string(),
                            .original_host_line = "Host alpha",
                            .original_source_file = read.source_file,
                            .original_position = read.position,
                            .original_raw_block = read.raw_block},
                           nullptr);
  }

  void rewrite_config(const std::function<void(std::string&)>& change) const {
    auto text = test::slurp(config());
    change(text);
    home_.write("config", text);
  }

  fs::path config() const { return home_.ssh() / "config"; }

  test::ScratchSshHome home_;
  test::SshGOracle oracle_{home_.home(), "ann", home_.ssh() / "config"};
};

void replace(std::string& text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

TEST_F(HostEditChangedOutside, AChangeToTheEditedBlockRefusesTheSaveAndKeepsEveryFile) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    bool into_folder;
  };
  const Case cases[] = {
      {"HostName changed and Port added",
       [](std::string& t) { replace(t, "  HostName 10.0.0.1\n", "  HostName 10.9.9.9\n  Port 2222\n"); }, false},
      {"an option line added at the end of the block",
       [](std::string& t) { replace(t, "  User alpha-user\n", "  User alpha-user\n  ServerAliveInterval 7\n"); },
       false},
      {"its display-name comment changed", [](std::string& t) { replace(t, "# front door", "# back door"); }, false},
      // The line above the Host line, part of the block as read, now sets User for every host: the
      // resolution check would refuse the new User too, but the block that changed is what is said.
      {"its comment made an option line for every host", [](std::string& t) { replace(t, "# front door", "User star"); },
       false},
      {"HostName changed, the save moving it into a folder",
       [](std::string& t) { replace(t, "  HostName 10.0.0.1\n", "  HostName 10.9.9.9\n  Port 2222\n"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home_.write("config", kConfig);
    const auto read = entry("alpha");
    rewrite_config(c.change);
    const auto before = test::file_tree(home_.home());
    const auto resolved = oracle_.options_of({"alpha", "beta", "w1"});

    const auto saved = save_user(read, "new-user", c.into_folder ? std::optional(home_.ssh() / "web" / "config") : std::nullopt);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), kChangedOutsideMessage);
    EXPECT_NE(saved.error().find("changed outside"), std::string::npos);
    EXPECT_NE(saved.error().find("reload"), std::string::npos);
    EXPECT_EQ(test::file_tree(home_.home()), before);
    EXPECT_EQ(oracle_.options_of({"alpha", "beta", "w1"}), resolved) << "ssh keeps what the other program wrote";
  }
  EXPECT_EQ(oracle_.run({"-G", "alpha"}).value("hostname"), "10.9.9.9");
}

TEST_F(HostEditChangedOutside, AnUnchangedBlockSavesExactlyTheAskedField) {
  const auto before = oracle_.options_of({"alpha", "beta", "w1"});
  ASSERT_TRUE(save_user(entry("alpha"), "new-user").has_value());
  auto expected = before;
  expected["alpha"]["user"] = {"new-user"};
  EXPECT_EQ(oracle_.options_of({"alpha", "beta", "w1"}), expected);
}

TEST_F(HostEditChangedOutside, AChangeToAnotherBlockIsKeptByTheSave) {
  const auto read = entry("alpha");
  rewrite_config([](std::string& t) { replace(t, "  HostName 10.0.0.2\n", "  HostName 10.8.8.8\n  Port 2200\n"); });
  ASSERT_TRUE(save_user(read, "new-user").has_value());
  const auto beta = oracle_.run({"-G", "beta"});
  EXPECT_EQ(beta.value("hostname"), "10.8.8.8");
  EXPECT_EQ(beta.value("port"), "2200");
  EXPECT_EQ(oracle_.run({"-G", "alpha"}).value("user"), "new-user");
}

TEST_F(HostEditChangedOutside, AFolderMadeInTheDialogMovesTheBlockWhichStillReadsTheSame) {
  const auto read = entry("alpha");
  ASSERT_TRUE(add_session_folder({.folder_name = "qa"}, nullptr).has_value());
  // The reloaded tree shows the block one line lower, its text the same.
  const auto now = entry("alpha");
  ASSERT_EQ(now.raw_block, read.raw_block);
  ASSERT_EQ(now.position, read.position + 1);
  ASSERT_TRUE(save_user(now, "new-user", home_.ssh() / "qa" / "config").has_value());
  EXPECT_EQ(entry("alpha").group, "qa");
  const auto alpha = oracle_.run({"-G", "alpha"});
  EXPECT_EQ(alpha.value("user"), "new-user");
  EXPECT_EQ(alpha.value("hostname"), "10.0.0.1");
}

}  // namespace
}  // namespace bq::ssh_hosts
