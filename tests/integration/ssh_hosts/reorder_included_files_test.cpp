// Reordering when ~/.ssh/config includes files of its own: a file beside it and one that another
// tool keeps outside ~/.ssh. Each call saves one file's entries into that file, with a backup, and
// leaves every other file of the home byte for byte; ssh itself resolves every alias as before.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "base/interface_language.hpp"
#include "ssh_hosts/config_edit.hpp"
#include "ssh_hosts/session_reorder.hpp"
#include "support/file_tree.hpp"
#include "support/scratch_ssh_home.hpp"
#include "support/ssh_g_oracle.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using test::slurp;

constexpr std::string_view kRoot =
    "Include ~/.vmtool/ssh/config\nInclude extra.conf\n\n"
    "Host alpha\n  HostName 127.0.0.1\n  User au\n\n"
    "Host beta\n  HostName 127.0.0.2\n  Port 2202\n\n"
    "# the third\nHost gamma\n  HostName 127.0.0.3\n";
constexpr std::string_view kTool = "Host vm1\n  HostName 10.9.0.1\n  User vmu\n\nHost vm2\n  HostName 10.9.0.2\n";
constexpr std::string_view kExtra = "Host x1\n  HostName 10.8.0.1\n";
const std::vector<std::string> kAliases{"alpha", "beta", "gamma", "vm1", "vm2", "x1"};

enum class Where { Root, Tool, Extra, Stray };

struct Case {
  std::string_view name;
  Where file;                      // the file the call names
  std::vector<std::string> hosts;  // its items, in their new order
  bool tool_is_link;               // ~/.vmtool/ssh/config is a link into a dotfiles directory
  std::string_view after;          // the named file's text afterwards; empty: refused with `error`
  std::string_view error;
};

class ReorderIncludedFiles : public ::testing::Test {
protected:
  // A fresh home: the three config files (the tool's one as a link when asked) and a stray file.
  void prepare(bool tool_as_link) {
    fs::remove_all(home_.home());
    home_.write("config", kRoot);
    home_.write("extra.conf", kExtra);
    fs::create_directories(tool_.parent_path());
    fs::create_directories(dotfiles_.parent_path());
    std::ofstream(tool_as_link ? dotfiles_ : tool_, std::ios::binary) << kTool;
    if (tool_as_link) fs::create_symlink(dotfiles_, tool_);
    std::ofstream(file_of(Where::Stray), std::ios::binary) << "Host s1\nHost s2\n";
  }
  fs::path file_of(Where w) const {
    switch (w) {
      case Where::Root: return home_.ssh() / "config";
      case Where::Tool: return tool_;
      case Where::Extra: return home_.ssh() / "extra.conf";
      case Where::Stray: return home_.home() / "stray.conf";
    }
    return {};
  }
  std::map<std::string, std::map<std::string, std::vector<std::string>>> resolve_all() const {
    return oracle_.options_of(kAliases);
  }

  test::ScratchSshHome home_;
  fs::path tool_ = home_.home() / ".vmtool" / "ssh" / "config";
  fs::path dotfiles_ = home_.home() / "dotfiles" / "vm.conf";
  test::SshGOracle oracle_{home_.home(), "ann", home_.ssh() / "config"};
};

TEST_F(ReorderIncludedFiles, EachFileSavesItsOwnOrderAndNothingElseChanges) {
  const base::ScopedLanguage english(base::Language::English);  // the refusals are read for their words
  const Case cases[] = {
      {"a host of ~/.ssh/config moved, its includes untouched", Where::Root, {"alpha", "gamma", "beta"}, false,
       "Include ~/.vmtool/ssh/config\nInclude extra.conf\n\nHost alpha\n  HostName 127.0.0.1\n  User au\n\n"
       "# the third\nHost gamma\n  HostName 127.0.0.3\nHost beta\n  HostName 127.0.0.2\n  Port 2202\n\n",
       ""},
      {"one host of a file outside ~/.ssh above the other", Where::Tool, {"vm2", "vm1"}, false,
       "Host vm2\n  HostName 10.9.0.2\nHost vm1\n  HostName 10.9.0.1\n  User vmu\n\n", ""},
      {"the same file reached through a link", Where::Tool, {"vm2", "vm1"}, true,
       "Host vm2\n  HostName 10.9.0.2\nHost vm1\n  HostName 10.9.0.1\n  User vmu\n\n", ""},
      {"the included folders' hosts named in ~/.ssh/config", Where::Root, {"gamma", "vm1"}, false, "",
       kUnresolvedItemMessage},
      {"a host of ~/.ssh/config named in the outside file", Where::Tool, {"vm2", "alpha"}, false, "",
       kUnresolvedItemMessage},
      {"a file outside ~/.ssh that the tree does not read", Where::Stray, {"s2", "s1"}, false, "",
       "Refused path outside ~/.ssh: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.tool_is_link);
    const auto file = file_of(c.file);
    const auto before_text = slurp(file);
    const auto before_tree = test::file_tree(home_.home());
    const auto before_ssh = resolve_all();

    ReorderSessionItemsInput input;
    if (c.file != Where::Root) input.parent_source_file = file.string();
    for (const auto& h : c.hosts) input.items.push_back({SessionOrderHost{h}});
    const auto result = reorder_session_items(input);

    auto after_tree = test::file_tree(home_.home());
    if (c.after.empty()) {
      ASSERT_FALSE(result.has_value());
      EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
      EXPECT_EQ(after_tree, before_tree);
    } else {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(slurp(file), c.after);
      // The backup holds the old text, beside the file it copies (through a link, beside the link).
      auto backup = file;
      backup += ".bak";
      EXPECT_EQ(slurp(backup), before_text);
      EXPECT_EQ(fs::is_symlink(tool_), c.tool_is_link);
      // Nothing else in the whole home changed: the written file's own bytes and its backup aside.
      const auto real = fs::relative(fs::canonical(file), fs::canonical(home_.home())).string();
      const auto copy = fs::relative(backup, home_.home()).string();
      EXPECT_NE(after_tree[real], before_tree.at(real));
      after_tree.erase(copy);
      after_tree[real] = before_tree.at(real);
      EXPECT_EQ(after_tree, before_tree);
    }
    EXPECT_EQ(resolve_all(), before_ssh);
  }
}

}  // namespace
}  // namespace bq::ssh_hosts
