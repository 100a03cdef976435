// The files a host names (keys, certificates, known-hosts files, agent and control sockets) across
// folder deletes, folder renames, key moves and alias deletes. ssh -G prints most of these paths as
// written, so each case also looks at the files on disk: every path ssh would read must be there.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "base/interface_language.hpp"
#include "ssh_hosts/folder_edits.hpp"
#include "ssh_hosts/folder_move.hpp"
#include "ssh_hosts/host_edits.hpp"
#include "ssh_hosts/identity_moves.hpp"
#include "support/file_tree.hpp"
#include "support/scratch_ssh_home.hpp"
#include "support/ssh_g_oracle.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using test::slurp;

// The path keywords whose values ssh -G prints, by its lowercase names.
const std::vector<std::string> kPathKeywords{"identityfile", "certificatefile", "userknownhostsfile", "identityagent",
                                             "controlpath"};

// One scratch home with OpenSSH's reading of it.
class ScratchTree {
public:
  const fs::path& ssh() const { return home_.ssh(); }
  fs::path write(const fs::path& rel, const std::string& text) const { return home_.write(rel, text); }
  // Backups count too: a refused command must not even have copied a file.
  std::map<std::string, std::string> tree() const { return test::file_tree(home_.home()); }

  // A path as ssh -G printed it, read as ssh reads it for the files: "~" and %d are the home.
  fs::path as_read(std::string text) const {
    // Dropping one character keeps the slash, so with home /h the text "~/.ssh/x" becomes
    // "/h/.ssh/x". Only these two prefixes are resolved: other tokens, such as %h, stay in the
    // path as plain text and are later looked up on disk literally.
    if (text.starts_with("~/")) text = home_.home().string() + text.substr(1);
    if (text.starts_with("%d/")) text = home_.home().string() + text.substr(2);
    return fs::path(text);
  }
  // Runs ssh -G anew on each call, so the answer reflects the config at that moment; call it
  // before and after a command to compare. A failed run is recorded without stopping the test, as
  // a fatal ASSERT cannot be used in a function that returns a value.
  std::vector<fs::path> paths_of(const std::string& alias, const std::string& keyword) const {
    const auto g = oracle_.run({"-G", alias});
    EXPECT_TRUE(g.ok()) << alias << ": " << g.errors;
    std::vector<fs::path> out;
    for (const auto& line : g.values(keyword)) {
      // One printed line can hold several paths, as userknownhostsfile does, so each is split at
      // blanks. The order is kept because callers compare whole lists. Paths used in these tests
      // must therefore hold no blanks themselves.
      std::string_view rest = line;
      while (!rest.empty()) {
        // Without a further blank, find gives npos, and the clamp turns that into the rest's
        // length. For "a b" the first pass takes "a" and drops two characters; the second takes
        // "b", and the clamp below stops remove_prefix from running past the end.
        const auto end = std::min(rest.find(' '), rest.size());
        out.push_back(as_read(std::string(rest.substr(0, end))));
        rest.remove_prefix(std::min(end + 1, rest.size()));
      }
    }
    return out;
  }
  // Gives the text as ssh printed it, with no home filled in, so a test can tell whether the
  // wording itself stayed the same.
  std::string value(const std::string& alias, const std::string& keyword) const {
    return oracle_.run({"-G", alias}).value(keyword);
  }

  const test::SshGOracle& oracle() const { return oracle_; }
  const fs::path& home() const { return home_.home(); }

private:
  // Must stay declared before oracle_: members are initialised in declaration order, and the
  // oracle's initialiser asks home_ for its paths.
  test::ScratchSshHome home_;
  test::SshGOracle oracle_{home_.home(), "ann", home_.ssh() / "config"};
};

// Each path's text and whether a file stood there.
std::vector<std::pair<fs::path, bool>> with_presence(const std::vector<fs::path>& paths) {
  // Has to run before the command under test, since afterwards the disk no longer tells what was
  // there. A path still holding a token such as %h is looked up under that literal name and so
  // counts as absent.
  std::vector<std::pair<fs::path, bool>> out;
  for (const auto& path : paths) out.emplace_back(path, fs::exists(path));
  return out;
}

// The folder work is included by the main config, while g stands in the main config and names a
// path in or near the folder. A refused delete must leave the whole home as it was; an accepted
// one must take the folder and its Include line, leaving g's block and files alone.
TEST(FilesHostsName, DeletingAFolderKeepsOrRefusesOverFilesAHostOutsideItReads) {
  const base::ScopedLanguage english(base::Language::English);  // the refusals are read for their words
  struct Case {
    std::string name;
    std::string outside_line;  // in the block of g, which stands outside the folder
    std::string keyword;       // as ssh -G prints it
    bool refused;
    std::string named;  // what the refusal names besides the host: the path, or the line of tokens
  };
  // Two things decide a row: whether the path can lie in the folder and whether a file is there.
  // For g, %h gives work/g.example.key, which is written below. In the %n row g's own path is
  // ~/.ssh/g/gkey, yet a refusal is expected because a token stands where the folder's name would.
  // The workshop row guards against matching "~/.ssh/work" as a bare prefix.
  const Case cases[] = {
      {"a key", "IdentityFile ~/.ssh/work/gkey", "identityfile", true, "~/.ssh/work/gkey"},
      {"a key by token", "IdentityFile %d/.ssh/work/gkey", "identityfile", true, "~/.ssh/work/gkey"},
      {"a key by variable", "IdentityFile ${BQ_FOLDER}/gkey", "identityfile", true, "~/.ssh/work/gkey"},
      {"a certificate", "CertificateFile ~/.ssh/work/g-cert.pub", "certificatefile", true, "~/.ssh/work/g-cert.pub"},
      {"a second known-hosts file", "UserKnownHostsFile ~/.ssh/known_hosts ~/.ssh/work/known_g", "userknownhostsfile", true,
       "~/.ssh/work/known_g"},
      {"an agent socket", "IdentityAgent ~/.ssh/work/agent.sock", "identityagent", true, "~/.ssh/work/agent.sock"},
      {"a key per host below the folder", "IdentityFile ~/.ssh/work/%h.key", "identityfile", true, "~/.ssh/work/%h.key"},
      {"tokens that may name the folder", "IdentityFile ~/.ssh/%n/gkey", "identityfile", true, "IdentityFile ~/.ssh/%n/gkey"},
      // Nothing there to lose, a socket ssh makes anew, a file elsewhere.
      {"a key that is not there", "IdentityFile ~/.ssh/work/gone", "identityfile", false, ""},
      {"a control socket", "ControlPath ~/.ssh/work/cm-%C", "controlpath", false, ""},
      {"a key beside the folder", "IdentityFile ~/.ssh/workshop/gkey", "identityfile", false, ""},
      {"a key by token outside the folder", "IdentityFile ~/.ssh/%h.key", "identityfile", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchTree t;
    // Set before the first ssh run and held until the case ends, because the config line with
    // ${BQ_FOLDER} has to resolve to the folder for ssh and for the delete alike.
    const test::ScopedEnv variable("BQ_FOLDER", (t.ssh() / "work").c_str());
    const auto config = t.write("config", "Include ~/.ssh/work/config\n\nHost g\n  HostName g.example\n  " + c.outside_line + "\n");
    // w reads a key from its own folder. Such a use from inside must not block the delete, or the
    // accepted rows would fail.
    t.write("work/config", "Host w\n  HostName w.example\n  IdentityFile ~/.ssh/work/wkey\n");
    // Each file holds its own path, so a swapped or overwritten file shows in the tree comparison.
    // work/gone is left out on purpose, and no control socket is made.
    for (const auto* file : {"work/gkey", "work/gkey.pub", "work/g-cert.pub", "work/known_g", "work/agent.sock",
                             "work/wkey", "work/g.example.key", "workshop/gkey", "g.example.key"}) {
      t.write(file, std::string("FILE ") + file);
    }
    const auto g_before = t.value("g", c.keyword);
    // An empty value here would let the later before-and-after comparison pass without proving
    // anything.
    ASSERT_FALSE(g_before.empty());
    // Shows that the Include is really read; otherwise w's disappearance after the delete would
    // mean nothing.
    ASSERT_EQ(t.value("w", "hostname"), "w.example");
    const auto before = t.tree();
    const auto g_files = with_presence(t.paths_of("g", c.keyword));

    const auto deleted = delete_session_folder({.folder_source_file = (t.ssh() / "work/config").string(), .parent_source_file = {}});
    // Holds for both outcomes: neither a refusal nor a delete may change what ssh prints for g.
    EXPECT_EQ(t.value("g", c.keyword), g_before);
    if (c.refused) {
      ASSERT_FALSE(deleted.has_value());
      // The %n row is the one whose expected text is a config line instead of a path, and for it
      // the host's name is not required in the message.
      if (!c.named.starts_with("IdentityFile")) {
        EXPECT_NE(deleted.error().find("Host g"), std::string::npos) << deleted.error();
      }
      EXPECT_NE(deleted.error().find(c.named), std::string::npos) << deleted.error();
      EXPECT_EQ(t.tree(), before);
      EXPECT_EQ(t.value("w", "hostname"), "w.example");
      continue;
    }
    ASSERT_TRUE(deleted.has_value()) << deleted.error();
    EXPECT_FALSE(fs::exists(t.ssh() / "work"));
    // With no block left for w, ssh falls back to the alias itself as the host name.
    EXPECT_EQ(t.value("w", "hostname"), "w");  // the folder's host went, its own key with it
    // The Include line goes together with its line end, while the blank line after it stays, hence
    // the leading newline.
    EXPECT_EQ(slurp(config), "\nHost g\n  HostName g.example\n  " + c.outside_line + "\n");
    // Whatever g read before is still there; only a control socket, made anew, may be gone.
    for (const auto& [path, was] : g_files) {
      // A path that was absent beforehand, such as work/gone, has nothing to keep.
      if (was && c.keyword != "controlpath") {
        EXPECT_TRUE(fs::exists(path)) << path;
      }
    }
  }
}

// The certificate is named solely in a config under ~/.vmtool, reached through an Include. The
// delete must follow that Include out of ~/.ssh to find the host that still needs the file.
TEST(FilesHostsName, AFileIncludedFromOutsideSshCountsAsOutsideTheFolder) {
  const base::ScopedLanguage english(base::Language::English);  // the refusals are read for their words
  const ScratchTree t;
  const auto other = t.home() / ".vmtool/ssh/config";
  // An ofstream does not create missing directories, so the parent has to exist first.
  fs::create_directories(other.parent_path());
  // The temporary stream closes at the end of this statement, so the text is on disk before ssh or
  // the delete reads it.
  std::ofstream(other) << "Host vm\n  HostName vm.example\n  CertificateFile ~/.ssh/work/vm-cert.pub\n";
  t.write("config", "Include ~/.vmtool/ssh/config\nInclude ~/.ssh/work/config\nHost a\n");
  t.write("work/config", "Host w\n");
  t.write("work/vm-cert.pub", "CERT");
  const auto before = t.tree();
  const auto deleted = delete_session_folder({.folder_source_file = (t.ssh() / "work/config").string(), .parent_source_file = {}});
  ASSERT_FALSE(deleted.has_value());
  EXPECT_NE(deleted.error().find("Host vm"), std::string::npos) << deleted.error();
  EXPECT_NE(deleted.error().find("~/.ssh/work/vm-cert.pub"), std::string::npos) << deleted.error();
  EXPECT_EQ(t.tree(), before);
  for (const auto& path : t.paths_of("vm", "certificatefile")) EXPECT_TRUE(fs::exists(path)) << path;
}

// Records which paths ssh reads for three hosts, renames work to team, then expects the same lists
// with just the folder part exchanged, and a file at each place where one stood before.
TEST(FilesHostsName, RenamingAFolderPointsEveryPathKeywordAtTheNewPlace) {
  const ScratchTree t;
  // g names the folder through five keywords, once by %d and once as the second path on a line.
  // other uses workshop and a socket directly in ~/.ssh, neither of which may be touched.
  t.write("config",
        "Include ~/.ssh/work/config\n\n"
        "Host g\n  HostName g.example\n  IdentityFile %d/.ssh/work/id_w2\n  CertificateFile ~/.ssh/work/id_w2-cert.pub\n"
        "  UserKnownHostsFile ~/.ssh/known_hosts ~/.ssh/work/known_hosts\n  ControlPath ~/.ssh/work/cm-%C\n"
        "  IdentityAgent ~/.ssh/work/agent.sock\n"
        "Host other\n  HostName other.example\n  IdentityFile ~/.ssh/workshop/id_o\n  ControlPath ~/.ssh/cm-%C\n");
  // The path is quoted, so the rewrite has to find it inside the quotes too.
  t.write("work/config", "Host w\n  HostName w.example\n  UserKnownHostsFile \"~/.ssh/work/known_w\"\n");
  for (const auto* file : {"work/id_w2", "work/id_w2.pub", "work/id_w2-cert.pub", "work/known_hosts", "work/known_w",
                           "work/agent.sock", "known_hosts", "workshop/id_o"}) {
    t.write(file, std::string("FILE ") + file);
  }
  std::map<std::string, std::map<std::string, std::vector<std::pair<fs::path, bool>>>> before;
  for (const auto* alias : {"g", "w", "other"}) {
    // Keywords a host does not set are asked for as well: whatever ssh prints for them by default
    // must also survive the rename.
    for (const auto& keyword : kPathKeywords) before[alias][keyword] = with_presence(t.paths_of(alias, keyword));
  }
  // Confirms that the %d form comes out as an absolute path below the folder; the prefix exchange
  // further down depends on that.
  ASSERT_EQ(t.paths_of("g", "identityfile"), std::vector<fs::path>{t.ssh() / "work/id_w2"});

  const auto renamed = rename_session_folder({.folder_source_file = (t.ssh() / "work/config").string(), .new_name = "team"});
  ASSERT_TRUE(renamed.has_value()) << renamed.error();
  // The closing slash keeps the match to whole folder names: ".ssh/workshop/id_o" does not start
  // with ".ssh/work/".
  const auto old_dir = (t.ssh() / "work").string() + "/";
  const auto new_dir = (t.ssh() / "team").string() + "/";
  for (const auto& [alias, keywords] : before) {
    for (const auto& [keyword, paths] : keywords) {
      SCOPED_TRACE(alias + " " + keyword);
      std::vector<fs::path> expected;
      for (const auto& [path, was] : paths) {
        auto text = path.string();
        // For example, "<ssh>/work/id_w2" becomes "<ssh>/team/id_w2"; a path outside the folder is
        // expected back unchanged.
        if (text.starts_with(old_dir)) text = new_dir + text.substr(old_dir.size());
        expected.push_back(text);
      }
      const auto now = t.paths_of(alias, keyword);
      EXPECT_EQ(now, expected);
      // Every file that was there before is at the place ssh now reads.
      for (std::size_t i = 0; i < now.size() && i < paths.size(); ++i) {
        // Control sockets were never created here, so for them just the path is compared.
        if (paths[i].second) {
          EXPECT_TRUE(fs::exists(now[i])) << now[i];
        }
      }
    }
  }
  // The old name in the text is right: it was written before the rename, and proves that the
  // original file was carried over.
  EXPECT_EQ(slurp(t.ssh() / "team/id_w2-cert.pub"), "FILE work/id_w2-cert.pub");
}

// When a token stands for the folder's name, no single rewritten line is right for all hosts, so
// the rename must refuse, quote the line and leave files and settings as they were.
TEST(FilesHostsName, ARenameRefusesInWordsWhereTokensDecideTheFolder) {
  const base::ScopedLanguage english(base::Language::English);  // the refusals are read for their words
  // The third line starts inside work but does not stay there: "work/%h/../.." climbs back to
  // ~/.ssh, so the path is really ~/.ssh/%n/c, and the folder is again decided by a token.
  const std::string lines[] = {"IdentityFile ~/.ssh/%n/id", "UserKnownHostsFile ~/.ssh/known_hosts ~/.ssh/%h/known",
                               "CertificateFile ~/.ssh/work/%h/../../%n/c"};
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    const ScratchTree t;
    t.write("config", "Include ~/.ssh/work/config\nHost g\n  " + line + "\n");
    t.write("work/config", "Host w\n  IdentityFile ~/.ssh/work/id\n");
    t.write("work/id", "KEY");
    // Compares the full set of options, so a side effect on a setting unrelated to the line would
    // show as well.
    const auto g_before = t.oracle().run({"-G", "g"}).options;
    const auto before = t.tree();
    const auto renamed = rename_session_folder({.folder_source_file = (t.ssh() / "work/config").string(), .new_name = "team"});
    ASSERT_FALSE(renamed.has_value());
    EXPECT_NE(renamed.error().find(line), std::string::npos) << renamed.error();
    EXPECT_NE(renamed.error().find("Nothing was changed"), std::string::npos) << renamed.error();
    EXPECT_EQ(t.tree(), before);
    EXPECT_EQ(t.oracle().run({"-G", "g"}).options, g_before);
  }
}

// A file outside ~/.ssh that ssh reads belongs to another tool and is never rewritten here: a move it
// would break is refused in words, with every file as it was.
TEST(FilesHostsName, MovesThatAFileOutsideSshWouldMissAreRefused) {
  const base::ScopedLanguage english(base::Language::English);
  struct Case {
    std::string name;
    std::string outside_line;
    bool folder_rename;  // else the key keys/ck moves into the folder
    std::string named;
  };
  // The rows cover two kinds of loss. A rename would leave the outside file's path, Include or
  // script pointing at nothing; a key move does the same for the key and for the certificate that
  // travels with it. In the %d row the refusal must hold both the line as written and the path in
  // its ~ form.
  const Case cases[] = {
      {"a certificate in the renamed folder", "CertificateFile ~/.ssh/work/vm-cert.pub", true, "~/.ssh/work/vm-cert.pub"},
      {"a key in it by token", "IdentityFile %d/.ssh/work/vm", true, "~/.ssh/work/vm"},
      {"an Include of the renamed folder", "Include ~/.ssh/work/config", true, "~/.ssh/work/config"},
      {"a proxy script in the renamed folder", "ProxyCommand ~/.ssh/work/vm.sh %h %p", true, "~/.ssh/work/vm.sh"},
      {"a moved key", "IdentityFile ~/.ssh/keys/ck", false, "~/.ssh/keys/ck"},
      {"a moved key's certificate", "CertificateFile ~/.ssh/keys/ck-cert.pub", false, "~/.ssh/keys/ck-cert.pub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchTree t;
    const auto other = t.home() / ".vmtool/ssh/config";
    fs::create_directories(other.parent_path());
    std::ofstream(other) << "Host vm\n  HostName vm.example\n  " << c.outside_line << "\n";
    // Host c names keys/ck as well. Its line could be rewritten, being in ~/.ssh, so the refusal
    // must come from the outside file.
    t.write("config", "Include ~/.vmtool/ssh/config\nInclude ~/.ssh/work/config\nHost c\n  IdentityFile ~/.ssh/keys/ck\n");
    t.write("work/config", "Host w\n");
    for (const auto* file : {"work/vm-cert.pub", "work/vm", "keys/ck", "keys/ck-cert.pub"}) t.write(file, "FILE");
    const auto vm_before = t.oracle().run({"-G", "vm"}).options;
    const auto before = t.tree();
    // Brings both commands to one result type, so the checks below serve either. A successful key
    // move carries the rewritten block's text, which is dropped here.
    const auto result = [&]() -> std::expected<void, std::string> {
      if (c.folder_rename) return rename_session_folder({.folder_source_file = (t.ssh() / "work/config").string(), .new_name = "team"});
      const auto moved = move_identity_files({.raw_block = "Host c\n  IdentityFile ~/.ssh/keys/ck\n",
                                              .confirms = {{(t.ssh() / "keys/ck").string(), (t.ssh() / "work/ck").string(), true}}});
      if (!moved) return std::unexpected(moved.error());
      return {};
    }();
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find(c.outside_line), std::string::npos) << result.error();
    EXPECT_NE(result.error().find(c.named), std::string::npos) << result.error();
    EXPECT_EQ(t.tree(), before);
    // Unchanged files alone would not cover this: it asks ssh itself whether vm still resolves as
    // before.
    EXPECT_EQ(t.oracle().run({"-G", "vm"}).options, vm_before);
  }
}

// Goes through the steps in their order: list what can move, try with the certificate's
// destination taken, clear it, then move for real with the same request.
TEST(FilesHostsName, AKeyMovesWithItsCertificateAndTheDialogListsIt) {
  const ScratchTree t;
  t.write("config", "Include ~/.ssh/work/config\nHost c\n  HostName c.example\n  IdentityFile ~/.ssh/keys/ck\n"
                  "  CertificateFile ~/.ssh/keys/ck-cert.pub\n");
  t.write("work/config", "Host w\n");
  for (const auto* file : {"keys/ck", "keys/ck.pub", "keys/ck-cert.pub"}) t.write(file, std::string("FILE ") + file);
  const std::string block = "Host c\n  HostName c.example\n  IdentityFile ~/.ssh/keys/ck\n  CertificateFile ~/.ssh/keys/ck-cert.pub\n";
  const auto files = get_movable_key_files(
      {.raw_block = block, .from_source_file = std::nullopt, .to_source_file = (t.ssh() / "work/config").string()});
  ASSERT_TRUE(files.has_value()) << files.error();
  // One entry for both files: the certificate is listed as part of its key, not as a key of its
  // own.
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].certificate_path, (t.ssh() / "keys/ck-cert.pub").string());
  EXPECT_EQ((*files)[0].certificate_dest_path, (t.ssh() / "work/ck-cert.pub").string());

  // The certificate's place taken: refused before anything moves.
  t.write("work/ck-cert.pub", "IN THE WAY");
  // Taken after the blocking file is written, so the comparison also proves that file was not
  // overwritten.
  const auto before = t.tree();
  // The paths come from the listing and name just the key. The certificate needs no entry of its
  // own, yet it must be checked and moved along.
  const std::vector<KeyFileMoveConfirm> confirms{{(*files)[0].key_path, (*files)[0].dest_path, true}};
  const auto blocked = move_identity_files({.raw_block = block, .confirms = confirms});
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), "Destination certificate already exists: " + (t.ssh() / "work/ck-cert.pub").string());
  EXPECT_EQ(t.tree(), before);
  fs::remove(t.ssh() / "work/ck-cert.pub");

  const auto moved = move_identity_files({.raw_block = block, .confirms = confirms});
  ASSERT_TRUE(moved.has_value()) << moved.error();
  // Asks ssh after the move, so this shows that the config on disk was rewritten, not merely the
  // returned block.
  EXPECT_EQ(t.paths_of("c", "identityfile"), std::vector<fs::path>{t.ssh() / "work/ck"});
  EXPECT_EQ(t.paths_of("c", "certificatefile"), std::vector<fs::path>{t.ssh() / "work/ck-cert.pub"});
  for (const auto* file : {"work/ck", "work/ck.pub", "work/ck-cert.pub"}) EXPECT_TRUE(fs::exists(t.ssh() / file)) << file;
  // Rules out the earlier "IN THE WAY" text: the file at the destination is the one that came from
  // keys.
  EXPECT_EQ(slurp(t.ssh() / "work/ck-cert.pub"), "FILE keys/ck-cert.pub");
  EXPECT_FALSE(fs::exists(t.ssh() / "keys/ck-cert.pub"));
  // The returned block follows the move too and keeps the ~ form instead of turning the path
  // absolute.
  EXPECT_NE(moved->find("CertificateFile ~/.ssh/work/ck-cert.pub"), std::string::npos) << *moved;
}

// The key lies outside the folder and the rename brings it in. No config line names its
// certificate: it is found by its name beside the key, wk-cert.pub for wk, which is also where ssh
// looks for it. Left behind, it would no longer be offered with the key.
TEST(FilesHostsName, AFolderMoveTakesAnOutsideKeysCertificateAlong) {
  const ScratchTree t;
  t.write("config", "Include ~/.ssh/work/config\nHost a\n");
  t.write("work/config", "Host w\n  IdentityFile ~/.ssh/keys/wk\n");
  for (const auto* file : {"keys/wk", "keys/wk-cert.pub"}) t.write(file, std::string("FILE ") + file);
  const auto renamed = rename_session_folder({.folder_source_file = (t.ssh() / "work/config").string(), .new_name = "team"});
  ASSERT_TRUE(renamed.has_value()) << renamed.error();
  EXPECT_EQ(t.paths_of("w", "identityfile"), std::vector<fs::path>{t.ssh() / "team/wk"});
  EXPECT_EQ(slurp(t.ssh() / "team/wk-cert.pub"), "FILE keys/wk-cert.pub");
  EXPECT_FALSE(fs::exists(t.ssh() / "keys/wk-cert.pub"));
}

TEST(FilesHostsName, DeletingOneAliasLeavesTheRestOfItsHostLine) {
  struct Case {
    std::string name;
    std::string host_line;
    std::string alias;
    std::string kept_line;  // "" when the whole block goes
  };
  // Removing a word must leave the others with their spacing, quoting style and trailing remark
  // intact. In the quoted row the blank before the word goes as well, giving "Host=*.corp" with
  // nothing after it.
  const Case cases[] = {
      {"beside patterns", "Host pr1 *.corp !bad.corp", "pr1", "Host *.corp !bad.corp"},
      {"between words", "Host *.corp pr1 pr2 # corp hosts", "pr1", "Host *.corp pr2 # corp hosts"},
      {"the last word, quoted", "Host=*.corp \"pr1\"", "pr1", "Host=*.corp"},
      {"beside another alias", "Host pr1\tpr2", "pr2", "Host pr1"},
      {"alone", "Host pr1", "pr1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchTree t;
    const auto config = t.write("config", "# Corp\n" + c.host_line + "\n  User corpuser\n  Port 2222\n\nHost other\n  User o\n");
    std::map<std::string, test::SshGOutput> before;
    // Covers a name matched by the pattern, both plain aliases, a name one row excludes by "!",
    // and an unrelated host, so a change in what the shortened line matches shows up.
    for (const auto* alias : {"x.corp", "pr1", "pr2", "bad.corp", "other"}) before[alias] = t.oracle().run({"-G", alias});
    // Checks the starting point: x.corp gets the block's user exactly in those rows whose line
    // holds *.corp.
    ASSERT_EQ(before["x.corp"].value("user") == "corpuser", c.host_line.find("*.corp") != std::string::npos);

    const auto deleted = delete_ssh_host({.name = c.alias, .source_file = std::nullopt, .position = 1});
    ASSERT_TRUE(deleted.has_value()) << deleted.error();
    const auto text = slurp(config);
    if (c.kept_line.empty()) {
      // When no name is left, the comment above the block and the blank line below it go too, so
      // nothing orphaned remains before the next host.
      EXPECT_EQ(text, "Host other\n  User o\n");
    } else {
      EXPECT_EQ(text, "# Corp\n" + c.kept_line + "\n  User corpuser\n  Port 2222\n\nHost other\n  User o\n");
    }
    for (const auto& [alias, was] : before) {
      SCOPED_TRACE(alias);
      const auto now = t.oracle().run({"-G", alias});
      if (alias == c.alias) {
        // Just the absence of the block's user is checked, because what ssh falls back to is its
        // default user and not something the config sets.
        EXPECT_NE(now.value("user"), "corpuser");  // the deleted alias no longer gets the block
      } else {
        EXPECT_EQ(now.options, was.options);
      }
    }
    // The trash holds a block that restores the alias as it resolved.
    const auto trash = slurp(t.ssh() / "config-trash");
    // The saved block is headed by the alias alone, even when the line held more: from "Host
    // *.corp pr1 pr2 # corp hosts" it reads "Host pr1". Putting it back therefore does not repeat
    // the patterns still in the config.
    EXPECT_NE(trash.find("Host " + c.alias + "\n  User corpuser\n  Port 2222\n"), std::string::npos) << trash;
  }
}

}  // namespace
}  // namespace bq::ssh_hosts
