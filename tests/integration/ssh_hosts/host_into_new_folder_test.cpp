// The backend steps of moving a host into a folder made just before, as the host dialog takes them,
// judged by `ssh -G`: the new folder's Include line goes above the first Host line, so the edited
// Host line moves down one. The move at the line the reloaded tree shows takes the block (and its
// key, when asked) into the folder; a move that names the old line is refused with nothing written;
// the key moved and moved back leaves every file as it was.
#include <gtest/gtest.h>

#include <map>

#include "ssh_hosts/folder_edits.hpp"
#include "ssh_hosts/host_edits.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "ssh_hosts/identity_moves.hpp"
#include "support/scratch_ssh_home.hpp"
#include "support/ssh_g_oracle.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kConfig =
    "# front door\nHost alpha\n  HostName 127.0.0.1\n  User alpha-user\n  IdentityFile ~/.ssh/id_alpha\n\n"
    "Host beta\n  HostName 127.0.0.2\n";

class HostIntoNewFolder : public ::testing::Test {
protected:
  void SetUp() override {
    home_.write("config", kConfig);
    home_.write("id_alpha", "private\n");
    home_.write("id_alpha.pub", "public\n");
    ASSERT_TRUE(add_session_folder({.folder_name = "qa"}, nullptr).has_value());
  }

  // The alias's entry as the reloaded tree shows it.
  SshHost entry(const std::string& alias) const {
    for (const auto& h : get_ssh_hosts()) {
      if (h.name == alias) return h;
    }
    ADD_FAILURE() << alias << " not in the tree";
    return {};
  }

  std::expected<void, std::string> move_alpha(const std::string& block, std::uint64_t position) const {
    return update_ssh_host({.raw_block = block, .source_file = qa_config().string(), .original_host_line = "Host alpha",
                            .original_source_file = config().string(), .original_position = position},
                           nullptr);
  }

  fs::path config() const { return home_.ssh() / "config"; }
  fs::path qa_config() const { return home_.ssh() / "qa" / "config"; }

  test::ScratchSshHome home_;
  test::SshGOracle oracle_{home_.home(), "ann", home_.ssh() / "config"};
};

TEST_F(HostIntoNewFolder, TheMoveAtTheLineTheTreeShowsNowTakesTheBlock) {
  const auto before = oracle_.options_of({"alpha", "beta"});
  const auto alpha = entry("alpha");
  EXPECT_EQ(alpha.position, 2U) << "the Include line stands above the comment and the Host line";

  // The line the dialog opened at, before the folder was made: refused, nothing written.
  const auto stale = move_alpha(alpha.raw_block, 1);
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error(), kChangedOutsideMessage);
  EXPECT_EQ(test::slurp(qa_config()), "");

  ASSERT_TRUE(move_alpha(alpha.raw_block, alpha.position).has_value());
  EXPECT_NE(test::slurp(qa_config()).find("# front door\nHost alpha\n"), std::string::npos);
  EXPECT_EQ(test::slurp(config()).find("Host alpha"), std::string::npos);
  EXPECT_EQ(entry("alpha").group, "qa");
  EXPECT_EQ(oracle_.options_of({"alpha", "beta"}), before);
}

TEST_F(HostIntoNewFolder, ItsKeyMovesAlongOrComesBackWhenTheBlockIsRefused) {
  const auto key = home_.ssh() / "id_alpha";
  const auto dest = home_.ssh() / "qa" / "id_alpha";
  const auto alpha = entry("alpha");
  const std::map<fs::path, std::string> files = {{config(), test::slurp(config())}, {qa_config(), ""}};
  const auto move = [&](const fs::path& from, const fs::path& to, const std::string& block) {
    return move_identity_files({.raw_block = block, .confirms = {{from.string(), to.string(), true}}}, nullptr);
  };

  // The key goes first; the block refused at the old line; the key put back as the dialog does.
  const auto moved_block = move(key, dest, alpha.raw_block);
  ASSERT_TRUE(moved_block.has_value()) << moved_block.error();
  EXPECT_FALSE(move_alpha(*moved_block, 1).has_value());
  ASSERT_TRUE(move(dest, key, *moved_block).has_value());
  EXPECT_TRUE(fs::exists(key) && fs::exists(fs::path(key.string() + ".pub")));
  EXPECT_FALSE(fs::exists(dest));
  for (const auto& [file, text] : files) EXPECT_EQ(test::slurp(file), text) << file;
  EXPECT_EQ(oracle_.run({"alpha"}).values("identityfile"), std::vector<std::string>{"~/.ssh/id_alpha"});

  // Asked again at the line the tree shows: the key and the block both land in qa.
  const auto block = move(key, dest, alpha.raw_block);
  ASSERT_TRUE(block.has_value()) << block.error();
  ASSERT_TRUE(move_alpha(*block, entry("alpha").position).has_value());
  EXPECT_TRUE(fs::exists(dest) && fs::exists(fs::path(dest.string() + ".pub")));
  const auto g = oracle_.run({"alpha"});
  ASSERT_TRUE(g.ok()) << g.errors;
  EXPECT_EQ(g.value("hostname"), "127.0.0.1");
  EXPECT_EQ(g.values("identityfile"), std::vector<std::string>{"~/.ssh/qa/id_alpha"});
}

}  // namespace
}  // namespace bq::ssh_hosts
