/*
 * Checks edits to SSH config files made under a scratch home. Most tests lay out a small ~/.ssh,
 * run one edit through ConfigEdit, and read back the edited file, its backup and their
 * permissions. One ConfigEdit object stands for one command, and its lifetime decides when a new
 * backup is taken. The last two tests cover the checks on paths and folder names given as text,
 * which return an error instead of touching files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "ssh_hosts/config_edit.hpp"
#include "support/scratch_ssh_home.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using test::slurp;

class ConfigEditTest : public ::testing::Test {
protected:
  fs::path write(const fs::path& relative_to_ssh, std::string_view text) { return scratch_.write(relative_to_ssh, text); }

  test::ScratchSshHome scratch_;
  // These references point into scratch_, so scratch_ must be declared before them.
  const fs::path& home_ = scratch_.home();
  const fs::path& ssh_ = scratch_.ssh();
};

TEST_F(ConfigEditTest, FailureBeforeTheRenameLeavesTheFileWhole) {
  const auto config = write("config", "Host a\n");
  ConfigEdit edit(home_, nullptr);
  platform::AtomicWriteOptions crash;
  crash.before_rename = [](const fs::path&) { return false; };
  EXPECT_FALSE(edit.write_config(config, "Host b\n", crash).has_value());
  EXPECT_EQ(slurp(config), "Host a\n");
  // A config.bak is allowed, since the backup may be taken before the failed write; any other name
  // would be a leftover temporary file.
  for (const auto& entry : fs::directory_iterator(ssh_)) {
    EXPECT_TRUE(entry.path().filename() == "config" || entry.path().filename() == "config.bak") << entry.path();
  }
}

TEST_F(ConfigEditTest, ModeAndSymlinkSurviveAndOneBackupHoldsTheOriginal) {
  // The real file lives outside ~/.ssh and is reached through a link, as in a dotfiles setup.
  const auto target = scratch_.root() / "dotfiles" / "ssh_config";
  fs::create_directories(target.parent_path());
  std::ofstream(target) << "original\n";
  ::chmod(target.c_str(), 0640);
  fs::create_symlink(target, ssh_ / "config");
  {
    ConfigEdit edit(home_, nullptr);
    ASSERT_TRUE(edit.write_config(ssh_ / "config", "first\n").has_value());
    // The second write by the same object must not refresh the backup, or "first" would replace
    // the user's original in it.
    ASSERT_TRUE(edit.write_config(ssh_ / "config", "second\n").has_value());
  }
  // Renaming over the link itself would turn it into a plain file and leave the target stale, so
  // the write has to go to the link's target.
  EXPECT_TRUE(fs::is_symlink(ssh_ / "config"));
  EXPECT_EQ(slurp(target), "second\n");
  // Mode 0640 from above is neither widened nor narrowed by the replacement file.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(slurp(ssh_ / "config.bak"), "original\n");
  // The next command takes a fresh copy.
  ConfigEdit next(home_, nullptr);
  ASSERT_TRUE(next.write_config(ssh_ / "config", "third\n").has_value());
  // A new object backs up the text it finds at its own first write, here "second".
  EXPECT_EQ(slurp(ssh_ / "config.bak"), "second\n");
}

TEST_F(ConfigEditTest, TrashIsAppendedPrivately) {
  ConfigEdit edit(home_, nullptr);
  ASSERT_TRUE(edit.append_trash("one\n").has_value());
  ASSERT_TRUE(edit.append_trash("two\n").has_value());
  EXPECT_EQ(slurp(ssh_ / "config-trash"), "one\ntwo\n");
  // The trash holds removed config text, so it has to be 0600, readable by its owner alone.
  EXPECT_EQ(fs::status(ssh_ / "config-trash").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// A backup or trash copy goes where no Include pattern of the tree reads it: beside its file when
// nothing reaches that place, else in ~/.ssh/.backup, named after the file's path.
TEST_F(ConfigEditTest, CopiesGoWhereNoIncludeReadsThem) {
  struct Case {
    std::string_view name;
    std::string config;
    std::string edited;  // below ~/.ssh
    std::string backup;  // below ~/.ssh
  };
  const Case cases[] = {
      {"a plain folder", "Include work/config\n", "work/config", "work/config.bak"},
      {"the root config", "Include conf.d/*\n", "config", "config.bak"},
      {"a glob folder", "Include conf.d/*\n", "conf.d/10-work", ".backup/conf.d%2F10-work.bak"},
      {"a pattern that does not take the backup's name", "Host db\n  Include ~/.ssh/conf.d/*-work\n", "conf.d/10-work",
       "conf.d/10-work.bak"},
      {"a glob that ends in .bak's letters", "Include conf.d/*k\n", "conf.d/10-wor", ".backup/conf.d%2F10-wor.bak"},
      {"a pattern from a nested file", "Include w/config\n", "w/d/x", ".backup/w%2Fd%2Fx.bak"},
      {"a percent in the name", "Include c/*\n", "c/50%", ".backup/c%2F50%25.bak"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty tree; a backup left by an earlier one could otherwise satisfy
    // the checks.
    fs::remove_all(ssh_);
    write("config", c.config);
    write("w/config", "Include w/d/*\n");
    write(c.edited, "Host old\n");
    {
      ConfigEdit edit(home_, nullptr);
      ASSERT_TRUE(edit.write_config(ssh_ / c.edited, "Host new\n").has_value());
    }
    EXPECT_EQ(slurp(ssh_ / c.backup), "Host old\n");
    if (c.backup.starts_with(".backup/")) {
      EXPECT_FALSE(fs::exists(ssh_ / (c.edited + ".bak")));
      // The fallback folder is open to its owner alone (0700).
      EXPECT_EQ(fs::status(ssh_ / ".backup").permissions() & fs::perms::all, fs::perms::owner_all);
    }
  }
  // The trash too, when a pattern would read config-trash.
  fs::remove_all(ssh_);
  // config-* matches config-trash but not config itself, so the trash alone has to move.
  write("config", "Include config-*\n");
  ConfigEdit edit(home_, nullptr);
  ASSERT_TRUE(edit.append_trash("Host gone\n").has_value());
  EXPECT_FALSE(fs::exists(ssh_ / "config-trash"));
  EXPECT_EQ(slurp(ssh_ / ".backup/config-trash"), "Host gone\n");
  // No place is left: the edit fails before it writes.
  fs::remove_all(ssh_);
  // The patterns cover both the place beside the file and .backup, so no copy could stay unread.
  write("config", "Include conf.d/* .backup/*\n");
  write("conf.d/a", "Host a\n");
  ConfigEdit refused(home_, nullptr);
  const auto r = refused.write_config(ssh_ / "conf.d/a", "Host b\n");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("Backup failed: ")) << r.error();
  // The original is unchanged because the backup comes first and its failure ends the edit.
  EXPECT_EQ(slurp(ssh_ / "conf.d/a"), "Host a\n");
}

TEST_F(ConfigEditTest, PathsFromThePageAreChecked) {
  const auto outside = scratch_.root() / "shared" / "hosts.conf";
  fs::create_directories(outside.parent_path());
  std::ofstream(outside) << "Host shared\n";
  // The Include makes the outside file part of the config tree, which is what lets it pass the
  // config check below.
  write("config", "Include " + outside.string() + "\n");
  struct Case { std::string text; bool config_ok, key_ok; };
  // A config path may lie below ~/.ssh, even if the file does not exist yet, or be a file the tree
  // includes; a key path has just the first choice. Paths with .. are judged by where they lead:
  // ~/.ssh/../.bashrc starts with the right prefix but ends outside. Relative and empty texts and
  // the ~/.ssh folder itself are refused.
  const Case cases[] = {
      {(ssh_ / "config").string(), true, true},
      {"~/.ssh/work/config", true, true},
      {outside.string(), true, false},  // a file of the current tree
      {"/etc/passwd", false, false},
      {"~/.ssh/../.bashrc", false, false},
      {(ssh_ / "work" / ".." / ".." / ".bashrc").string(), false, false},
      {"relative/config", false, false},
      {"", false, false},
      {ssh_.string(), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(check_config_path(c.text, home_).has_value(), c.config_ok);
    EXPECT_EQ(check_key_path(c.text, home_).has_value(), c.key_ok);
  }
  EXPECT_EQ(check_config_path("/etc/passwd", home_).error(), "Refused path outside ~/.ssh: /etc/passwd");
}

TEST(CheckFolderName, OneVisibleComponent) {
  for (const std::string_view ok : {"work", "db servers", "a.b", "日本"}) EXPECT_TRUE(check_folder_name(ok).has_value()) << ok;
  // The explicit length of 3 keeps the NUL inside the name; built from the bare literal, the view
  // would stop after a and be valid. Names with a leading dot are refused as a group, not just .
  // and the parent.
  const std::string_view bad_names[] = {"", ".", "..", ".hidden", "a/b", std::string_view("a\0b", 3), "tab\there", "del\x7f"};
  for (const auto bad : bad_names) {
    const auto got = check_folder_name(bad);
    ASSERT_FALSE(got.has_value()) << bad;
    EXPECT_EQ(got.error(), "Invalid folder name");
  }
}

}  // namespace
}  // namespace bq::ssh_hosts
