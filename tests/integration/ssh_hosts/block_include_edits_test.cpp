// Host blocks that hold Include lines, edited through the panel's commands and judged by OpenSSH's
// own reading (`ssh -G`). ssh reads an Include inside a block, and the option lines after it, only
// while that block applies, up to the next Host or Match line. For each shape (an Include closing
// a block below "Host *", an Include above the block's HostName, an Include after a blank line
// below a block), with "\n" and "\r\n" line ends and with the block last in a file without a final
// line break: after a delete, a move into a folder and back, and an edit of the form, every other
// alias resolves exactly as before, a moved host resolves as it did in place, an edited host gets
// its new value, and the included files stay as they were. Edits that ssh would not honour are
// refused with every file byte for byte unchanged and a message naming the Include line.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <map>
#include <set>

#include "base/interface_language.hpp"
#include "base/utf8.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/folder_edits.hpp"
#include "ssh_hosts/folder_move.hpp"
#include "ssh_hosts/host_edits.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "support/host_form_edit.hpp"
#include "support/scratch_ssh_home.hpp"
#include "support/ssh_g_oracle.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using Options = std::map<std::string, std::vector<std::string>>;

// Every file below ~/.ssh with its bytes, backups and the trash left out.
std::map<fs::path, std::string> files_of(const test::ScratchSshHome& home) {
  // Keyed by path, so comparing two snapshots with == finds added, removed and changed files
  // alike.
  std::map<fs::path, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(home.ssh())) {
    const auto name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.ends_with(".bak") || name == "config-trash") continue;
    out[entry.path()] = slurp(entry.path());
  }
  return out;
}

// One layout of the root config with the files it includes. root_text joins the pieces, so each
// piece must end with its own line break. The views point into string literals and stay valid for
// the whole run.
struct Shape {
  std::string_view name;
  // Also the name under which ssh is asked, so it has to match the Host line in block.
  std::string_view edited;               // the alias the edits name
  std::vector<std::string_view> before;  // the root's pieces above the edited block
  std::string_view block;                // the edited block, its Include lines in it
  std::vector<std::string_view> after;   // the pieces below it
  // Written with "\n" line ends in every run; only the root takes the line ends under test.
  std::map<std::string, std::string> files;  // other files below ~/.ssh
};

// Every shape includes team/config above its blocks: the folder that moves go to.
const Shape kShapes[] = {
    {"an Include closes a block below Host *", "hs",
     {"Include team/config\n", "Host *\n  User star\n"},
     "Host hs\n  HostName 10.0.0.5\n  Include scoped/config\n",
     {"Host web\n  HostName web.example\n"},
     {{"scoped/config", "Port 2222\n"}}},
    {"an Include above the block's HostName", "hs",
     {"Include team/config\n", "Host *\n  User star\n"},
     "Host hs\n  Include scoped/config\n  HostName 10.0.0.5\n",
     {"Host web\n  HostName web.example\n"},
     {{"scoped/config", "Port 2222\n"}}},
    {"an Include after a blank line below a block", "a",
     {"Include team/config\n"},
     "Host a\n  HostName a.example\n\nInclude ~/.ssh/work/config\n",
     {"Host b\n  HostName b.example\n"},
     {{"work/config", "Port 2022\nUser worker\nHost w1\n  HostName w1.example\n"}}},
    {"options and comments after the Include", "hs",
     {"Include team/config\n", "# defaults\nHost *\n  User star\n\n"},
     "# hs server\nHost hs\n  HostName 10.0.0.5\n  # the scoped port\n  Include scoped/config\n  ForwardAgent yes\n\n",
     {"# web server\nHost web\n  HostName web.example\n"},
     {{"scoped/config", "Port 2222\nHost *\n  Compression yes\n"}}},
};

// LastWithoutBreak changes two things at once: the edited block goes below the other blocks, and
// the file ends without a line break.
enum class Ending { Lf, Crlf, LastWithoutBreak };

// Builds the root for one shape. For the first shape with LastWithoutBreak the order is the
// Include of team/config, Host *, Host web and then Host hs, and the text ends in "Include
// scoped/config" with no line break after it.
std::string root_text(const Shape& shape, Ending ending) {
  std::string text;
  for (const auto piece : shape.before) text += piece;
  // The pieces meant to stand below the block go above it here, so an edit has to cope with a last
  // line that has no line end, for instance when something is appended later.
  if (ending == Ending::LastWithoutBreak) {
    for (const auto piece : shape.after) text += piece;
    text += shape.block;
    while (text.ends_with('\n')) text.pop_back();
    return text;
  }
  text += shape.block;
  for (const auto piece : shape.after) text += piece;
  if (ending == Ending::Lf) return text;
  // Each "\n" becomes "\r\n", so the file has one kind of line end throughout.
  std::string crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

// One scratch home for a shape, with the ssh oracle that reads it and the aliases to compare. The
// tests take a picture with resolve_all, edit through the panel's functions and compare a second
// picture with the first.
class Tree {
public:
  // The files must be written before get_ssh_hosts, which takes no path and lists what stands in
  // the current scratch home.
  Tree(const Shape& shape, Ending ending) : shape_(shape) {
    home_.write("config", root_text(shape, ending));
    home_.write("team/config", "Host t1\n  HostName t1.example\n");
    for (const auto& [path, text] : shape.files) home_.write(path, text);
    // The list is read once, before any edit, so an alias that an edit loses is still asked for
    // afterwards.
    for (const auto& h : get_ssh_hosts()) {
      if (!h.name.empty()) aliases_.insert(h.name);
    }
    // Names the tree does not list but ssh resolves all the same, through the catch-all blocks.
    aliases_.insert({"web", "b", "w1", "stranger"});
  }

  // Holds every option ssh prints for each alias, not only those in the files, so a change of a
  // default or of a catch-all value shows too. An ssh failure is recorded against its alias and
  // the others are still asked.
  std::map<std::string, Options> resolve_all() const {
    std::map<std::string, Options> out;
    for (const auto& alias : aliases_) {
      const auto g = oracle_.run({alias});
      EXPECT_TRUE(g.ok()) << alias << ": " << g.errors;
      out[alias] = g.options;
    }
    return out;
  }
  Options resolve(const std::string& alias) const { return oracle_.run({alias}).options; }

  // Finds a host by alias and file, since a moved host keeps its alias and changes only its file.
  // The result refers into hosts_, which every call fills anew: a reference from an earlier call
  // is no longer valid after the next one.
  const SshHost& entry(std::string_view alias, const fs::path& file) const {
    hosts_ = get_ssh_hosts();
    for (const auto& h : hosts_) {
      if (h.name == alias && h.source_file && fs::path(*h.source_file) == fs::canonical(file)) return h;
    }
    // The failure is recorded and an empty host returned, so the caller still has a valid
    // reference and the other cases go on.
    ADD_FAILURE() << alias << " is not listed in " << file;
    static const SshHost none;
    return none;
  }

  fs::path root() const { return home_.ssh() / "config"; }
  fs::path team() const { return home_.ssh() / "team/config"; }
  const test::ScratchSshHome& home() const { return home_; }
  const Shape& shape() const { return shape_; }

private:
  // Refers to an element of kShapes, which lives as long as the program.
  const Shape& shape_;
  test::ScratchSshHome home_;
  // Must stay declared below home_: members are built in declaration order, and this initializer
  // already asks home_ for its paths.
  test::SshGOracle oracle_{home_.home(), "ann", home_.ssh() / "config"};
  std::set<std::string> aliases_;
  // Mutable because entry is const, yet has to keep the list alive that its result refers to.
  mutable std::vector<SshHost> hosts_;
};

// Every alias but `edited` resolves as in `before`.
void expect_others_unchanged(const Tree& tree, const std::map<std::string, Options>& before, std::string_view edited) {
  // Uses the alias set fixed by the constructor, so each alias in `before` has an entry here. The
  // whole option map is compared, and one changed value is enough to fail.
  const auto after = tree.resolve_all();
  for (const auto& [alias, options] : before) {
    if (alias == edited) continue;
    EXPECT_EQ(after.at(alias), options) << alias << " resolves differently";
  }
}

// The block's Host line, as the page sends it back.
std::string host_line_of(const SshHost& host) {
  // Skips comments above the block: for "# hs server" followed by "Host hs" the result is "Host
  // hs". A block without a Host line gives an empty string.
  for (const auto line : collect_lines(host.raw_block)) {
    if (line_keyword(line) == "host") return std::string(line);
  }
  return {};
}

// An update of the edited host as the page sends it: the block from the tree (or `block`), from
// one file to another (or the same).
std::expected<void, std::string> update(const Tree& tree, const fs::path& from, const fs::path& to,
                                        const std::optional<std::string>& block = std::nullopt) {
  // The host is read from the tree just before the update, so its position is right even after an
  // earlier edit has moved the lines.
  const auto& host = tree.entry(tree.shape().edited, from);
  // The original fields say which block is meant and source_file where it goes: the same file
  // makes it an edit in place, another file a move. Without `block` the raw text is sent back
  // unchanged, which makes a pure move.
  return update_ssh_host({.raw_block = block.value_or(host.raw_block),
                          .source_file = to.string(),
                          .original_host_line = host_line_of(host),
                          .original_source_file = from.string(),
                          .original_position = host.position});
}

// The Include lines of a block, trimmed.
std::vector<std::string> include_lines_of(std::string_view block) {
  // Trimming leaves out indentation and line ends, so a block read from a "\r\n" file compares
  // equal with the "\n" text of its shape.
  std::vector<std::string> out;
  for (const auto line : collect_lines(block)) {
    if (line_keyword(line) == "include") out.emplace_back(base::trim_white_space(line));
  }
  return out;
}

// Compares whole lines and not parts of them, so a longer line that merely contains the wanted
// text does not count.
bool holds_line(const std::string& text, std::string_view wanted) {
  for (const auto line : collect_lines(text)) {
    if (base::trim_white_space(line) == wanted) return true;
  }
  return false;
}

// Runs the body for every shape with every line ending, 4 times 3 or 12 runs. Each has a tree of
// its own, so no edit is seen by a later run.
void for_each_case(const std::function<void(const Tree&)>& run) {
  const std::pair<Ending, std::string_view> endings[] = {
      {Ending::Lf, "\\n"}, {Ending::Crlf, "\\r\\n"}, {Ending::LastWithoutBreak, "last, no final break"}};
  for (const auto& shape : kShapes) {
    for (const auto& [ending, ending_name] : endings) {
      SCOPED_TRACE(fmt::format("{}, {}", shape.name, ending_name));
      const Tree tree(shape, ending);
      // An ASSERT inside the body leaves only that call of the lambda; the remaining shapes and
      // endings still run.
      run(tree);
    }
  }
}

TEST(BlockIncludeEdits, ADeleteTakesTheWholeBlockAndNoOtherAliasChanges) {
  for_each_case([](const Tree& tree) {
    // Both pictures are taken before the edit; one is compared by meaning, the other by bytes.
    const auto before = tree.resolve_all();
    const auto files = files_of(tree.home());
    const auto& host = tree.entry(tree.shape().edited, tree.root());
    const auto includes = include_lines_of(host.raw_block);
    // The panel must count the Include as part of the block, even below a blank line as in the
    // third shape. If it did not, a delete would leave the line behind to be read by the block
    // above, and the checks below would mean little.
    ASSERT_EQ(includes, include_lines_of(tree.shape().block)) << "the tree cut the block short:\n" << host.raw_block;
    // Copied now for the comparison after the delete, when the alias must no longer lead to this
    // address.
    const auto old_host = host.host;
    ASSERT_TRUE(delete_ssh_host({.name = std::string(tree.shape().edited), .source_file = tree.root().string(),
                                 .position = host.position}).has_value());
    expect_others_unchanged(tree, before, tree.shape().edited);
    EXPECT_NE(tree.resolve(std::string(tree.shape().edited)).at("hostname").front(), old_host);
    const auto root = slurp(tree.root());
    const auto trash = slurp(tree.home().ssh() / "config-trash");
    // Each Include line has to leave the root and arrive in the trash, so that the trash holds the
    // block complete.
    for (const auto& include : includes) {
      EXPECT_FALSE(holds_line(root, include)) << include << " stayed behind:\n" << root;
      EXPECT_TRUE(holds_line(trash, include)) << include << " is not in the trash";
    }
    // Deleting a block takes away the line that includes a file, never the file it names.
    for (const auto& [path, text] : tree.shape().files) EXPECT_EQ(slurp(tree.home().ssh() / path), text) << path;
    for (const auto& [path, text] : files) {
      if (path != tree.root()) EXPECT_EQ(slurp(path), text) << path;
    }
  });
}

// Moves the block into team/config and back, asking ssh after each step. The move is sent with the
// block's text unchanged, so any difference in what ssh answers comes from the place and not from
// the content.
TEST(BlockIncludeEdits, AMovedBlockTakesItsIncludeAlongAndResolvesAsInPlace) {
  for_each_case([](const Tree& tree) {
    const auto before = tree.resolve_all();
    const std::string edited(tree.shape().edited);
    const auto includes = include_lines_of(tree.shape().block);
    // ssh takes a relative Include path in a user's config from ~/.ssh, whichever file holds the
    // line, so "Include scoped/config" names the same file from inside team/config.
    ASSERT_TRUE(update(tree, tree.root(), tree.team()).has_value());
    expect_others_unchanged(tree, before, edited);
    // All options are compared, so in the first shape Port 2222 from the included file and User
    // star from the Host * block must both survive the move.
    EXPECT_EQ(tree.resolve(edited), before.at(edited)) << edited << " resolves differently in the folder";
    for (const auto& include : includes) {
      // Both directions are checked: a line left in the root would now belong to the block above
      // it, and a line missing in the folder would lose the options it brings.
      EXPECT_FALSE(holds_line(slurp(tree.root()), include)) << include << " stayed behind";
      EXPECT_TRUE(holds_line(slurp(tree.team()), include)) << include << " did not go along";
    }
    // The way back goes through the same function with the files exchanged; update looks the host
    // up again, now in the folder's file.
    ASSERT_TRUE(update(tree, tree.team(), tree.root()).has_value());
    expect_others_unchanged(tree, before, edited);
    EXPECT_EQ(tree.resolve(edited), before.at(edited)) << edited << " resolves differently back in place";
    for (const auto& include : includes) EXPECT_FALSE(holds_line(slurp(tree.team()), include)) << include;
  });
}

TEST(BlockIncludeEdits, AnEditKeepsTheIncludeWhereItStandsAndTakesItsNewValues) {
  for_each_case([](const Tree& tree) {
    const auto before = tree.resolve_all();
    const std::string edited(tree.shape().edited);
    const auto& host = tree.entry(edited, tree.root());
    // host.host must be the block's HostName even where an Include line stands above it; falling
    // back to the alias would mean that the reader stopped at the Include.
    EXPECT_NE(host.host, edited) << "the form does not show the HostName of the block";
    // Taken from the host before update runs, because update calls entry again and so ends the
    // life of this reference.
    const auto old_hostname_line = fmt::format("HostName {}", host.host);
    // One field replaces a line that is there, the other adds a line the block did not have, so
    // both kinds of change go through one edit.
    const auto block = test::form_edit(host.raw_block, {{"HostName", "new.example"}, {"ServerAliveInterval", "77"}});
    ASSERT_TRUE(update(tree, tree.root(), tree.root(), block).has_value());
    expect_others_unchanged(tree, before, edited);
    const auto now = tree.resolve(edited);
    EXPECT_EQ(now.at("hostname").front(), "new.example");
    EXPECT_EQ(now.at("serveraliveinterval").front(), "77");
    // Everything the form did not touch must stay, such as Port 2222 that the first shape gets
    // through its Include.
    for (const auto& [keyword, values] : before.at(edited)) {
      if (keyword != "hostname" && keyword != "serveraliveinterval") EXPECT_EQ(now.at(keyword), values) << keyword;
    }
    const auto root = slurp(tree.root());
    // ssh keeps the first value it reads, so an old HostName left below the new one would not show
    // in its answers. Only the text can reveal it.
    EXPECT_FALSE(holds_line(root, old_hostname_line)) << "the old HostName stayed behind:\n" << root;
    for (const auto& include : include_lines_of(tree.shape().block)) EXPECT_TRUE(holds_line(root, include)) << include;
  });
}

// One edit that must be turned down, with the exact message. After the refusal, by_hand writes the
// same change into the files so that ssh itself confirms the reason given.
struct Refusal {
  std::string_view name;
  std::string root;
  std::map<std::string, std::string> files;
  std::function<std::expected<void, std::string>(const test::ScratchSshHome&)> edit;
  std::string message;
  // Written by hand, the edit would not do what the user asked: how ssh -G then shows it.
  std::function<void(const test::ScratchSshHome&, const test::SshGOracle&)> by_hand;
};

TEST(BlockIncludeEdits, AnEditSshWouldNotHonourIsRefusedWithEveryFileUnchanged) {
  const auto root_file = [](const test::ScratchSshHome& h) { return (h.ssh() / "config").string(); };
  const Refusal cases[] = {
      {"a changed Port below an Include that sets Port",
       "Host *\r\n  User star\r\nHost hs\r\n  Include scoped/config\r\n  Port 3000\r\nHost web\r\n",
       {{"scoped/config", "Port 2222\n"}},
       [&](const test::ScratchSshHome& h) {
         // The block arrives with "\n" although the file uses "\r\n". The only difference in
         // content is Port 3001 in place of 3000, and ssh has already taken 2222 from the Include
         // above.
         return update_ssh_host({.raw_block = "Host hs\n  Include scoped/config\n  Port 3001\n", .source_file = root_file(h),
                                 .original_host_line = "Host hs", .original_position = 2});
       },
       "The new Port of hs would not take effect: ssh takes Port from what the line \"Include scoped/config\" above "
       "it reads. Change it there, or put the Port line above that Include line",
       [](const test::ScratchSshHome& h, const test::SshGOracle& oracle) {
         h.write("config", "Host hs\n  Include scoped/config\n  Port 3001\n");
         // The new Port stands in the file, yet the first value read wins: 2222 and not 3001.
         EXPECT_EQ(oracle.run({"hs"}).value("port"), "2222");
       }},
      {"a move whose Include would read the folder it goes to",
       "Include team/config\nHost hs\n  HostName h.example\n  Include ~/.ssh/team/config\nHost web\n",
       {{"team/config", "Host t1\n  HostName t1.example\n"}},
       [&](const test::ScratchSshHome& h) {
         // The block's Include names the very file the block would be moved into.
         return update_ssh_host({.raw_block = "Host hs\n  HostName h.example\n  Include ~/.ssh/team/config\n",
                                 .source_file = (h.ssh() / "team/config").string(), .original_host_line = "Host hs",
                                 .original_source_file = root_file(h)});
       },
       "The line \"Include ~/.ssh/team/config\" of this host reads ~/.ssh/team/config: written into that file, it would "
       "make ssh read the file inside itself, and ssh would then refuse every host. Remove the Include line from the "
       "host first",
       [](const test::ScratchSshHome& h, const test::SshGOracle& oracle) {
         h.write("team/config", "Host t1\n  HostName t1.example\nHost hs\n  Include ~/.ssh/team/config\n");
         // The alias asked is web and not hs, which shows that a file including itself stops ssh
         // for hosts the edit never touched.
         EXPECT_FALSE(oracle.run({"web"}).ok());
       }},
      {"a folder whose Include stands inside a block, moved to another parent",
       "Include team/config\nHost a\n  HostName a.example\n\nInclude ~/.ssh/work/config\nHost b\n",
       {{"team/config", "Host t1\n"}, {"work/config", "Port 2022\nHost w1\n  HostName w1.example\n"}},
       [](const test::ScratchSshHome& h) {
         // A new parent with the name unchanged, so this is a pure move of the folder.
         return rename_session_folder({.folder_source_file = (h.ssh() / "work/config").string(),
                                       .parent_source_file = (h.ssh() / "team/config").string(),
                                       .new_name = "work"});
       },
       "ssh reads this folder only for Host a, because the line \"Include ~/.ssh/work/config\" stands inside that "
       "block: under another parent it would be read for other hosts and no longer for Host a. Move the Include "
       "line above the first Host line first",
       [](const test::ScratchSshHome& h, const test::SshGOracle& oracle) {
         // The folder's Include now stands in team/config above any Host line, and team/config is
         // read for every host. Its Port 2022, so far meant for Host a alone, then reaches b.
         h.write("team/config", "Include ~/.ssh/team/work/config\nHost t1\n");
         h.write("team/work/config", "Port 2022\n");
         h.write("config", "Include team/config\nHost a\n  HostName a.example\n\nHost b\n");
         EXPECT_EQ(oracle.run({"b"}).value("port"), "2022");
       }},
      {"a host added to that folder",
       "Host a\n  HostName a.example\n\nInclude ~/.ssh/work/config\nHost b\n",
       {{"work/config", "Host w1\n"}},
       [](const test::ScratchSshHome& h) {
         // The included file is read on behalf of Host a only, so a Host line inside it cannot
         // apply to a connection made under another name.
         return add_ssh_host({.raw_block = "Host n1\n  HostName n1.example", .source_file = (h.ssh() / "work/config").string()});
       },
       "ssh reads ~/.ssh/work/config only for Host a, because its Include line stands inside that block: hosts put "
       "there would not be found under their own names. Move the Include line above the first Host line first",
       [](const test::ScratchSshHome& h, const test::SshGOracle& oracle) {
         h.write("work/config", "Host w1\nHost n1\n  HostName n1.example\n");
         // ssh has the text of n1 in a file it knows and still does not use its HostName.
         EXPECT_NE(oracle.run({"n1"}).value("hostname"), "n1.example");
       }},
  };
  // The messages are compared word for word with English text, so the language must be set before
  // the first edit.
  base::set_interface_language(base::Language::English);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchSshHome home;
    const test::SshGOracle oracle(home.home(), "ann", home.ssh() / "config");
    home.write("config", c.root);
    for (const auto& [path, text] : c.files) home.write(path, text);
    // Taken after the last file is written and before the edit, so any later difference is the
    // edit's doing.
    const auto files = files_of(home);
    const auto result = c.edit(home);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.message);
    EXPECT_EQ(files_of(home), files);
    // files_of leaves backups out, so they are looked for on their own here: a refused edit must
    // not even have begun to write.
    for (const auto& entry : fs::recursive_directory_iterator(home.ssh())) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".bak")) << entry.path();
    }
    // Comes last because it overwrites the files that were just compared.
    c.by_hand(home, oracle);
  }
  base::set_interface_language(base::Language::Japanese);
}

// The counterpart of the refused Port change: an Include above the changed line is no reason to
// refuse as long as it does not set that option for this host.
TEST(BlockIncludeEdits, AChangeBelowAnIncludeThatDoesNotSetItTakesEffect) {
  const test::ScratchSshHome home;
  const test::SshGOracle oracle(home.home(), "ann", home.ssh() / "config");
  // The included file sets Port only for another name, and User before its Host line.
  home.write("config", "Host hs\n  Include scoped/config\n  Port 3000\n  User own\n");
  // For hs only User applies from here. Port 2222 belongs to the name other, so Port 3001 below
  // the Include is the first one ssh meets.
  home.write("scoped/config", "User scoped\nHost other\n  Port 2222\n");
  // No source_file is given, and the edit goes to ~/.ssh/config, as the final comparison shows.
  ASSERT_TRUE(update_ssh_host({.raw_block = "Host hs\n  Include scoped/config\n  Port 3001\n  User own\n",
                               .original_host_line = "Host hs"}).has_value());
  EXPECT_EQ(oracle.run({"hs"}).value("port"), "3001");
  // The block's own User was already without effect before the edit and is sent back as it was. A
  // value the user did not change must not block the change of another.
  EXPECT_EQ(oracle.run({"hs"}).value("user"), "scoped");
  // Byte for byte the text sent: the line that has no effect is kept and not tidied away.
  EXPECT_EQ(slurp(home.ssh() / "config"), "Host hs\n  Include scoped/config\n  Port 3001\n  User own\n");
}

}  // namespace
}  // namespace bq::ssh_hosts
