// Which key files exist, the key picker with scripted answers, and the IdentityFile paths of a block.
#include <gtest/gtest.h>

#include "ssh_hosts/key_files.hpp"
#include "support/dialog_script.hpp"
#include "support/scratch_ssh_home.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;

// The answer repeats the spelling of the question: a tilde path gives tilde paths, an absolute one
// absolute paths.
TEST(SshKeyFiles, ExistingFilesAreListedAsGivenPrivateFirst) {
  const test::ScratchSshHome home;
  home.write("both", "k");
  home.write("both.pub", "p");
  home.write("pubonly.pub", "p");
  home.write("privonly", "k");
  fs::create_directories(home.ssh() / "adir");
  struct Case {
    std::string key_path;
    std::vector<std::string> found;
  };
  // Each half counts by itself, so a lone public file is found from the private name. A directory
  // of that name is reported too, and a name with nothing behind it gives an empty list, not an
  // error.
  const Case cases[] = {
      {"~/.ssh/both", {"~/.ssh/both", "~/.ssh/both.pub"}},
      {"~/.ssh/pubonly", {"~/.ssh/pubonly.pub"}},
      {(home.ssh() / "privonly").string(), {(home.ssh() / "privonly").string()}},
      {"~/.ssh/adir", {"~/.ssh/adir"}},
      {"~/.ssh/none", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key_path);
    const auto found = check_existing_ssh_key_files(c.key_path);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(*found, c.found);
  }
}

// The scripted dialog records each request and hands back the queued answer, so both the folder
// asked for and the result can be checked.
TEST(SshKeyFiles, PickerOpensWhereAskedAndAnswersTheChoiceOrNothing) {
  const test::ScratchSshHome home;
  fs::create_directories(home.ssh() / "work");
  struct Case {
    std::optional<std::string> initial_dir;
    std::vector<std::string> answer;
    std::string start_dir;
  };
  // No folder given means ~/.ssh. The home directory itself and a missing folder both give an
  // empty start folder, while an existing folder below ~/.ssh is passed on as an absolute path.
  const Case cases[] = {
      {std::nullopt, {"/x/id_a"}, home.ssh().string()},
      {"~/.ssh/work", {"/x/id_b"}, (home.ssh() / "work").string()},
      {"~", {}, ""},
      {"~/.ssh/missing", {}, ""},
      {(home.ssh() / "work").string(), {}, (home.ssh() / "work").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.initial_dir.value_or("(null)"));
    test::DialogScript app;
    app.answers.push_back(c.answer);
    const auto chosen = pick_ssh_key_file(app, c.initial_dir);
    ASSERT_TRUE(chosen.has_value()) << chosen.error();
    // Stops here if no request was recorded, since the next lines index the first one.
    ASSERT_EQ(app.asked.size(), 1u);
    EXPECT_EQ(app.asked[0].title, "Select SSH Key File");
    EXPECT_EQ(app.asked[0].kind, platform::FileDialogRequest::Kind::OpenFile);
    EXPECT_EQ(app.asked[0].start_dir, c.start_dir);
    if (c.answer.empty()) {
      // A cancelled dialog is a success that holds no path; errors are kept for a dialog that
      // could not be shown.
      EXPECT_FALSE(chosen->has_value());
    } else {
      EXPECT_EQ(*chosen, c.answer.front());
    }
  }
  // With ~/.ssh gone even the default has no folder to open in, so the start folder is empty.
  fs::remove_all(home.ssh());
  test::DialogScript app;
  (void)pick_ssh_key_file(app, std::nullopt);
  EXPECT_EQ(app.asked.at(0).start_dir, "");

  // Without a window the picker says so instead of answering as a cancel would.
  test::DialogScript windowless;
  windowless.windowless = true;
  const auto refused = pick_ssh_key_file(windowless, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "No file dialog can be shown: this run has no window");
  EXPECT_TRUE(windowless.asked.empty());
}

// Keywords match in any letter case, and quotes, an equals sign and \r are taken off. A commented
// line and a User whose value happens to be identityfile add nothing. Tilde paths come back
// absolute.
TEST(SshKeyFiles, IdentityFilesOfABlockInLineOrder) {
  const test::ScratchSshHome home;
  const auto ssh = home.ssh();
  const auto paths = identity_files_in_block(
      "Host a\n  IdentityFile ~/.ssh/one\r\n  # IdentityFile ~/.ssh/commented\n  identityfile \"~/.ssh/with space\" # c\n"
      "  IdentityFile=~/.ssh/eq\n  User identityfile\n  IdentityFile /abs/k\n",
      home.home(), ssh);
  EXPECT_EQ(paths, (std::vector<std::string>{(ssh / "one").string(), (ssh / "with space").string(), (ssh / "eq").string(),
                                             "/abs/k"}));
}

}  // namespace
}  // namespace bq::ssh_hosts
