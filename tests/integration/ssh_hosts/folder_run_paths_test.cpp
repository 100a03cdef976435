// Folder renames, moves and deletes against what hosts run or load from a folder: ProxyCommand,
// KnownHostsCommand, LocalCommand and Match exec scripts and the files their commands name,
// PKCS11Provider and SecurityKeyProvider libraries, the xauth program, agent and forward sockets,
// live control sockets. Judged by ssh -G of every alias, by ssh itself running the proxy,
// and by every file on disk before and after.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <map>

#include "base/interface_language.hpp"
#include "ssh_hosts/folder_edits.hpp"
#include "ssh_hosts/folder_move.hpp"
#include "support/file_tree.hpp"
#include "support/scratch_ssh_home.hpp"
#include "support/ssh_g_oracle.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using test::slurp;

// One alias from each config file that write_fr_tree lays down: in1 in the folder that moves, out1
// in ~/.ssh/config, web1 in the folder that may receive it. A case that resolves all three sees
// damage on either side of a move.
const std::vector<std::string> kAliases{"in1", "out1", "web1"};

// A script that notes how it was started, so the test sees that ssh found it.
const std::string kNotingScript = "#!/bin/sh\necho \"$0 $*\" > \"$HOME/ran-proxy\"\n";

// A scratch home with the oracle bound to its config. The tests build a new one for each case, so
// files moved or deleted in one case never reach the next.
class RunTree {
public:
  const fs::path& ssh() const { return home_.ssh(); }
  const fs::path& home() const { return home_.home(); }
  fs::path write(const fs::path& rel, const std::string& text) const { return home_.write(rel, text); }
  // The mode matters as much as the text: the shell that runs the command needs the execute bit to
  // start the script by its path.
  void script(const fs::path& rel) const { ::chmod(write(rel, kNotingScript).c_str(), 0755); }
  // "$SSH" in a line stands for the absolute ~/.ssh.
  std::string absolute(std::string line) const {
    // Each pass searches from the start again and swaps the four characters of "$SSH" for the
    // path, so "PKCS11Provider $SSH/fr/p11.so" names an absolute file. A line without the mark
    // comes back unchanged.
    for (auto at = line.find("$SSH"); at != std::string::npos; at = line.find("$SSH")) line.replace(at, 4, ssh().string());
    return line;
  }
  // Keys are relative to the home, not to ~/.ssh, so a file of the folder appears as
  // ".ssh/fr/p11.so". Callers that compare trees pass their directories in that form.
  std::map<std::string, std::string> tree() const { return test::file_tree(home_.home()); }
  std::map<std::string, std::map<std::string, std::vector<std::string>>> resolve_all() const {
    return oracle_.options_of(kAliases);
  }
  std::string value(const std::string& alias, const std::string& keyword) const {
    return oracle_.run({"-G", alias}).value(keyword);
  }
  // Runs ssh to the alias: its ProxyCommand notes itself and ends, so ssh fails after it ran.
  std::string run_proxy_of(const std::string& alias) const {
    // A note left by an earlier run would pass for this one, so it goes before ssh starts.
    fs::remove(home() / "ran-proxy");
    // BatchMode keeps ssh from waiting on a prompt. The remote command "true" is never reached,
    // because the proxy exits without speaking the protocol.
    const auto out = oracle_.connect({"-o", "BatchMode=yes", alias, "true"});
    // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void and this
    // one returns the note.
    EXPECT_EQ(out.errors.find("No such file"), std::string::npos) << out.errors;
    // The note holds the script's path as the shell expanded it, then its arguments, so "%h %p"
    // for in1 ends in "i1.example 22".
    return slurp(home() / "ran-proxy");
  }

private:
  // Must stay declared before oracle_, whose initializer reads its paths; members are built in
  // declaration order.
  test::ScratchSshHome home_;
  test::SshGOracle oracle_{home_.home(), "ann", home_.ssh() / "config"};
};

// A tree where folder fr holds in1 (whose proxy runs from fr) and out1 stands in ~/.ssh/config.
void write_fr_tree(const RunTree& t, const std::string& out1_line, const std::string& in1_line) {
  // The Include lines stand above the Host line on purpose: below it they would belong to the out1
  // block and the included hosts would resolve only for that alias.
  t.write("config", "Include ~/.ssh/fr/config\nInclude ~/.ssh/web/config\n\nHost out1\n  HostName o1.example\n  " +
                        t.absolute(out1_line) + "\n");
  t.write("fr/config", "Host in1\n  HostName i1.example\n  " + t.absolute(in1_line) + "\n");
  t.write("web/config", "Host web1\n  HostName w1.example\n");
  // frx shares its first letters with fr, so a rewrite that matched the name without its closing
  // slash would be caught touching it.
  for (const auto* file : {"fr/proxy.sh", "fr/kh.sh", "fr/notify.sh", "frx/proxy.sh"}) t.script(file);
  t.write("fr/jump.conf", "Host jump\n");
  // Ordinary files are enough here, since ssh -G prints these paths without opening them; their
  // bytes let the tree comparison follow each one.
  for (const auto* file : {"fr/p11.so", "fr/sk.so", "fr/xauth", "fr/agent.sock", "fr/local.sock"}) t.write(file, "FILE");
}

// A Unix socket bound at `path` and left there, as a master connection's control socket stands.
void make_socket(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto text = path.string();
  // Strictly less, so at least one byte of the zeroed sun_path is left to end the string. A
  // failure returns from this helper only, not from the test that called it.
  ASSERT_LT(text.size(), sizeof(address.sun_path)) << text;
  std::copy(text.begin(), text.end(), address.sun_path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // bind creates the file, so the parent directory must already exist. Nothing listens on it, and
  // closing the descriptor does not remove the file, which is what leaves a socket to be found.
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << path;
  ::close(fd);
}

// Every non-config file as it was, those of the old directory now below the new one.
void expect_files_moved(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after,
                        const std::string& old_dir, const std::string& new_dir) {
  // Config files are left out because a move rewrites their text, and ran-proxy because running
  // the proxy creates it between the two snapshots. "fr/jump.conf" does not end in "config", so it
  // is still compared.
  const auto is_config = [](const std::string& rel) {
    return rel.ends_with("config") || rel.ends_with(".bak") || rel == "ran-proxy";
  };
  std::map<std::string, std::string> expected;
  for (const auto& [rel, bytes] : before) {
    if (is_config(rel)) continue;
    // With old_dir ".ssh/fr" and new_dir ".ssh/web/fr", ".ssh/fr/p11.so" loses its first 7
    // characters and becomes ".ssh/web/fr/p11.so". The slash in the second test keeps
    // ".ssh/frx/proxy.sh" in the last branch, where it must stay put.
    if (rel == old_dir) expected[new_dir] = bytes;
    else if (rel.starts_with(old_dir + "/")) expected[new_dir + rel.substr(old_dir.size())] = bytes;
    else expected[rel] = bytes;
  }
  // Adds the directories the move had to create above the new place, walking upward and stopping
  // at the first one the map already holds.
  for (auto parent = fs::path(new_dir).parent_path(); !parent.empty() && !expected.contains(parent.string());
       parent = parent.parent_path()) {
    expected[parent.string()] = "<dir>";
  }
  std::map<std::string, std::string> now;
  for (const auto& [rel, bytes] : after) {
    if (!is_config(rel)) now[rel] = bytes;
  }
  // Whole maps are compared, so a file left behind at the old place fails as surely as one that is
  // missing at the new.
  EXPECT_EQ(now, expected);
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again without end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  return text;
}

// Every case runs under both moves on its own tree. The expected result is computed from the
// options before the move, by swapping the folder part in each value, and ssh then runs the proxy
// to show that the rewritten path works in practice.
TEST(FolderRunPaths, RenamesAndMovesPointCommandsAndLibrariesAtTheNewPlace) {
  struct Case {
    std::string name;
    std::string out1_line;  // "$SSH" is the absolute ~/.ssh
  };
  const Case cases[] = {
      {"a proxy script by tilde", "ProxyCommand ~/.ssh/fr/proxy.sh %h %p"},
      {"a proxy script by variable", "ProxyCommand ${HOME}/.ssh/fr/proxy.sh %h %p"},
      {"a file the proxy reads", "ProxyCommand ssh -F ~/.ssh/fr/jump.conf -W %h:%p jump"},
      {"a known-hosts command by absolute path", "KnownHostsCommand $SSH/fr/kh.sh %H"},
      {"a local command by token", "LocalCommand %d/.ssh/fr/notify.sh %n"},
      {"a PKCS#11 library", "PKCS11Provider $SSH/fr/p11.so"},
      {"a security key library", "SecurityKeyProvider ~/.ssh/fr/sk.so"},
      {"the xauth program", "XAuthLocation $SSH/fr/xauth"},
      {"an agent socket to forward", "ForwardAgent ~/.ssh/fr/agent.sock"},
      {"a local forward's socket", "LocalForward $SSH/fr/fwd.sock localhost:22"},
      {"a remote forward's local target", "RemoteForward /run/r.sock %d/.ssh/fr/local.sock"},
      {"a script beside the folder stays", "ProxyCommand ~/.ssh/frx/proxy.sh %h %p"},
  };
  struct Move {
    std::string name;
    std::optional<std::string> parent;  // relative to ~/.ssh; none for ~/.ssh/config
    std::string new_name;
    std::string new_dir;  // relative to ~/.ssh
  };
  // The rename changes the name at the same depth; the move keeps the name and changes the depth.
  // A rewrite that only exchanged the last folder name would pass the first and fail the second.
  const Move moves[] = {{"rename", std::nullopt, "fr2", "fr2"}, {"move under web", "web/config", "fr", "web/fr"}};
  for (const auto& move : moves) {
    for (const auto& c : cases) {
      SCOPED_TRACE(move.name + ": " + c.name);
      const RunTree t;
      write_fr_tree(t, c.out1_line, "ProxyCommand ~/.ssh/fr/proxy.sh %h %p");
      const auto before = t.resolve_all();
      const auto files_before = t.tree();
      // Shows that the proxy runs from the old place first, so a failure after the move can be
      // laid to the move. The port is 22 because no block sets one.
      ASSERT_EQ(t.run_proxy_of("in1"), (t.ssh() / "fr/proxy.sh").string() + " i1.example 22\n");

      const auto moved = rename_session_folder(
          {.folder_source_file = (t.ssh() / "fr/config").string(),
           .parent_source_file = move.parent ? std::optional((t.ssh() / *move.parent).string()) : std::nullopt,
           .new_name = move.new_name});
      ASSERT_TRUE(moved.has_value()) << moved.error();
      const auto new_dir = ".ssh/" + move.new_dir + "/";
      for (const auto& [alias, options] : t.resolve_all()) {
        SCOPED_TRACE(alias);
        // The count catches an option that appeared, the loop below one that changed or vanished.
        // A missing keyword is compared as an empty list, so it is reported by name instead of
        // throwing.
        EXPECT_EQ(options.size(), before.at(alias).size());
        for (const auto& [keyword, values] : before.at(alias)) {
          std::vector<std::string> expected;
          // The closing slash in ".ssh/fr/" leaves ".ssh/frx/proxy.sh" as it was, which is the
          // right expectation for the script beside the folder.
          for (const auto& v : values) expected.push_back(replaced(v, ".ssh/fr/", new_dir));
          EXPECT_EQ(options.contains(keyword) ? options.at(keyword) : std::vector<std::string>{}, expected) << keyword;
        }
      }
      EXPECT_EQ(t.value("in1", "proxycommand"), "~/" + new_dir + "proxy.sh %h %p");
      expect_files_moved(files_before, t.tree(), ".ssh/fr", ".ssh/" + move.new_dir);
      // ssh itself finds the proxy at its new place.
      EXPECT_EQ(t.run_proxy_of("in1"), (t.home() / new_dir / "proxy.sh").string() + " i1.example 22\n");
      // Only lines that start the noting script directly can be checked by its note. The "ssh -F"
      // proxy starts ssh instead and is judged by its resolved options alone.
      if (c.out1_line.starts_with("ProxyCommand ~") || c.out1_line.starts_with("ProxyCommand $")) {
        const auto script = c.out1_line.find("frx") != std::string::npos ? t.ssh() / "frx/proxy.sh" : t.home() / new_dir / "proxy.sh";
        EXPECT_EQ(t.run_proxy_of("out1"), script.string() + " o1.example 22\n");
      }
    }
  }
}

TEST(FolderRunPaths, ARenameRefusesInWordsWhereACommandNamesTheFolderAnotherWay) {
  const base::ScopedLanguage english(base::Language::English);  // the refusals are read for their words
  struct Case {
    std::string name;
    std::string out1_line;
    std::string in1_line;
    std::string host;     // the Host line the refusal names
    std::string keyword;  // as written
    // The last case alone sets this: unquoted, "~/.ssh/my fr/proxy.sh" would reach the shell as
    // two words, so the refusal falls on in1's otherwise ordinary line.
    std::string new_name = "fr2";
  };
  // The form a rename can follow. With it in in1, a refusal in the out1 cases can only come from
  // the out1 line.
  const std::string proxy = "ProxyCommand ~/.ssh/fr/proxy.sh %h %p";
  const Case cases[] = {
      {"inside a quoted shell command", "ProxyCommand sh -c '~/.ssh/fr/proxy.sh %h %p'", proxy, "Host out1", "ProxyCommand"},
      {"glued to an option", "LocalCommand logger --file=~/.ssh/fr/log", proxy, "Host out1", "LocalCommand"},
      {"behind $HOME", "ProxyCommand $HOME/.ssh/fr/proxy.sh %h %p", proxy, "Host out1", "ProxyCommand"},
      {"a token that may name it", "KnownHostsCommand /bin/cat ~/.ssh/%n/known", proxy, "Host out1",
       "KnownHostsCommand"},
      {"a host inside the folder", "ProxyCommand none", "ProxyCommand exec ~/.ssh/fr/proxy.sh;true", "Host in1",
       "ProxyCommand"},
      {"a new name the shell would split", "ProxyCommand none", proxy, "Host in1", "ProxyCommand", "my fr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunTree t;
    write_fr_tree(t, c.out1_line, c.in1_line);
    const auto before = t.resolve_all();
    const auto files_before = t.tree();
    const auto renamed = rename_session_folder({.folder_source_file = (t.ssh() / "fr/config").string(), .new_name = c.new_name});
    ASSERT_FALSE(renamed.has_value());
    EXPECT_NE(renamed.error().find(c.host), std::string::npos) << renamed.error();
    EXPECT_NE(renamed.error().find(c.keyword), std::string::npos) << renamed.error();
    EXPECT_NE(renamed.error().find("Nothing was changed"), std::string::npos) << renamed.error();
    // The full tree with nothing filtered out, so a rewritten config or a backup file left behind
    // by the refused rename would also fail.
    EXPECT_EQ(t.tree(), files_before);
    EXPECT_EQ(t.resolve_all(), before);
  }
}

// A delete is held off only by a host outside the folder and only when the file it names exists,
// or for a control path when a socket does. Text inside quotes is refused too, and then by
// keyword, not by path.
TEST(FolderRunPaths, DeletingAFolderRefusesWhileAHostOutsideItRunsOrOpensAFileInIt) {
  const base::ScopedLanguage english(base::Language::English);
  struct Case {
    std::string name;
    std::string outside_line;  // in the block of g, outside the folder; "$SSH" is the absolute ~/.ssh
    bool refused;
    // Paths are expected in the "~/.ssh/" form even where the line is absolute or starts with a
    // token: "$SSH/fk/kh.sh" must be reported as "~/.ssh/fk/kh.sh".
    std::string named;  // besides the host: the path, or the keyword
    bool socket = true;  // a master connection's socket stands in the folder
  };
  const Case cases[] = {
      {"a proxy script", "ProxyCommand ~/.ssh/fk/proxy.sh %h %p", true, "~/.ssh/fk/proxy.sh"},
      {"a file the proxy reads", "ProxyCommand ssh -F ${HOME}/.ssh/fk/jump.conf -W %h:%p jump", true, "~/.ssh/fk/jump.conf"},
      {"a known-hosts command", "KnownHostsCommand $SSH/fk/kh.sh %H", true, "~/.ssh/fk/kh.sh"},
      {"a local command by token", "LocalCommand %d/.ssh/fk/notify.sh %n", true, "~/.ssh/fk/notify.sh"},
      {"a live control socket", "ControlPath ~/.ssh/fk/cm-%C", true, "~/.ssh/fk/cm-4f2a"},
      {"a live control socket by a pattern", "ControlPath %d/.ssh/fk/%C", true, "\"ControlPath %d/.ssh/fk/%C\""},
      {"a control socket named whole", "ControlPath ~/.ssh/fk/cm-4f2a", true, "~/.ssh/fk/cm-4f2a"},
      {"a PKCS#11 library", "PKCS11Provider $SSH/fk/p11.so", true, "~/.ssh/fk/p11.so"},
      {"a security key library", "SecurityKeyProvider ~/.ssh/fk/sk.so", true, "~/.ssh/fk/sk.so"},
      {"the xauth program", "XAuthLocation $SSH/fk/xauth", true, "~/.ssh/fk/xauth"},
      {"an agent socket to forward", "ForwardAgent ~/.ssh/fk/agent.sock", true, "~/.ssh/fk/agent.sock"},
      {"a remote forward's local target", "RemoteForward /run/r.sock $SSH/fk/local.sock", true, "~/.ssh/fk/local.sock"},
      {"a command that names the folder inside quotes", "ProxyCommand sh -c 'exec ~/.ssh/fk/proxy.sh %h'", true,
       "ProxyCommand"},
      // Nothing there to lose, or a file elsewhere.
      {"a script that is not there", "ProxyCommand ~/.ssh/fk/gone.sh %h %p", false, ""},
      {"a control path with no socket", "ControlPath ~/.ssh/fk/none-%C", false, ""},
      // The pattern matches the scripts, keys and libraries beside it, none of them a socket.
      {"a control path pattern where no socket stands", "ControlPath %d/.ssh/fk/%C", false, "", false},
      {"a control path naming a file that is no socket", "ControlPath ~/.ssh/fk/local.sh", false, ""},
      {"a script beside the folder", "ProxyCommand ~/.ssh/fkx/proxy.sh %h %p", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunTree t;
    const auto config = t.write("config", "Include ~/.ssh/fk/config\n\nHost g\n  HostName g.example\n  " + t.absolute(c.outside_line) + "\n");
    // k uses the folder's own proxy script but goes away together with it, so this line must not
    // hold off the delete; the accepted cases prove that.
    t.write("fk/config", "Host k\n  HostName k.example\n  ProxyCommand ~/.ssh/fk/proxy.sh %h %p\n");
    for (const auto* file : {"fk/proxy.sh", "fk/kh.sh", "fk/notify.sh", "fk/local.sh", "fkx/proxy.sh"}) t.script(file);
    for (const auto* file : {"fk/jump.conf", "fk/p11.so", "fk/sk.so", "fk/xauth", "fk/agent.sock", "fk/local.sock"}) {
      t.write(file, std::string("FILE ") + file);
    }
    // Present even in cases that have nothing to do with sockets: a socket no outside line names
    // must not stop a delete.
    if (c.socket) make_socket(t.ssh() / "fk/cm-4f2a");
    const auto g_before = test::SshGOracle(t.home(), "ann", config).run({"-G", "g"}).options;
    const auto files_before = t.tree();

    const auto deleted = delete_session_folder({.folder_source_file = (t.ssh() / "fk/config").string(), .parent_source_file = {}});
    const test::SshGOracle oracle(t.home(), "ann", config);
    // Holds for both outcomes: g must resolve the same whether the delete was refused or took the
    // folder away.
    EXPECT_EQ(oracle.run({"-G", "g"}).options, g_before);
    if (c.refused) {
      ASSERT_FALSE(deleted.has_value());
      EXPECT_NE(deleted.error().find("Host g"), std::string::npos) << deleted.error();
      EXPECT_NE(deleted.error().find(c.named), std::string::npos) << deleted.error();
      EXPECT_NE(deleted.error().find("Nothing was changed"), std::string::npos) << deleted.error();
      EXPECT_EQ(deleted.error().find("local.sh"), std::string::npos) << deleted.error();  // no line here names it
      EXPECT_EQ(t.tree(), files_before);
      EXPECT_EQ(oracle.run({"-G", "k"}).value("hostname"), "k.example");
      continue;
    }
    ASSERT_TRUE(deleted.has_value()) << deleted.error();
    EXPECT_FALSE(fs::exists(t.ssh() / "fk"));
    // With its block gone no HostName applies to k, so ssh falls back to the alias itself.
    EXPECT_EQ(oracle.run({"-G", "k"}).value("hostname"), "k");
    // Only the Include line is taken out; the blank line that followed it stays, hence the leading
    // newline.
    EXPECT_EQ(slurp(config), "\nHost g\n  HostName g.example\n  " + t.absolute(c.outside_line) + "\n");
    EXPECT_TRUE(fs::exists(t.ssh() / "fkx/proxy.sh"));
  }
}

// A Match line whose exec command runs a script in the folder decides options for every host: ssh -G
// runs it, so "user matched" shows the script was found and exited 0.
TEST(FolderRunPaths, AMatchExecScriptFollowsRenamesAndMovesAndHoldsOffADelete) {
  const base::ScopedLanguage english(base::Language::English);
  struct Case {
    std::string name;
    std::string match_line;  // "$SSH" is the absolute ~/.ssh
    std::string refusal;     // empty: the rename and the move follow the script
  };
  // "*1" matches in1, out1 and web1 alike, so every alias is expected to get the user whichever
  // form the line takes.
  const Case cases[] = {
      {"a script by tilde", "Match exec ~/.ssh/fr/proxy.sh", ""},
      {"a quoted command by token", "Match originalhost *1 exec \"%d/.ssh/fr/proxy.sh %h\"", ""},
      {"a negated exec by absolute path", "Match !exec \"$SSH/fr/proxy.sh --fail\"", ""},
      {"a command that names the folder inside its own quotes", "Match exec \"sh -c '~/.ssh/fr/proxy.sh'\"", "exec"},
  };
  struct Move {
    std::optional<std::string> parent;
    std::string new_name;
    std::string new_dir;
  };
  const Move moves[] = {{std::nullopt, "fr2", "fr2"}, {"web/config", "fr", "web/fr"}};
  for (const auto& c : cases) {
    for (const auto& move : moves) {
      SCOPED_TRACE(c.name + " to " + move.new_dir);
      const RunTree t;
      // Plain Port lines replace the usual commands, which leaves the Match line as the only one
      // that names a file in fr.
      write_fr_tree(t, "Port 2201", "Port 2202");
      // "--fail" makes the script exit 1, so the negated criterion holds.
      ::chmod(t.write("fr/proxy.sh", "#!/bin/sh\necho ran > \"$HOME/ran-proxy\"\n[ \"$1\" != --fail ]\n").c_str(), 0755);
      // Appended last, the Match line closes the out1 block and is weighed for every alias. No
      // earlier line sets User, and ssh keeps the first value it finds, so "matched" shows up
      // whenever the criterion holds.
      const auto config = slurp(t.ssh() / "config") + "\n" + t.absolute(c.match_line) + "\n  User matched\n";
      t.write("config", config);
      const auto before = t.resolve_all();
      for (const auto& alias : kAliases) ASSERT_EQ(before.at(alias).at("user"), std::vector<std::string>{"matched"}) << alias;
      // Taken after resolve_all, because ssh -G runs the script and the script writes ran-proxy.
      // An earlier snapshot would lack that file and the comparison after a refusal would fail.
      const auto files_before = t.tree();
      const RenameSessionFolderInput input{
          .folder_source_file = (t.ssh() / "fr/config").string(),
          .parent_source_file = move.parent ? std::optional((t.ssh() / *move.parent).string()) : std::nullopt,
          .new_name = move.new_name};

      // The delete is tried first on the same tree the rename then uses, so it has to refuse and
      // leave everything in place for the checks on the move to hold.
      const auto deleted = delete_session_folder({.folder_source_file = input.folder_source_file, .parent_source_file = {}});
      const auto moved = rename_session_folder(input);
      ASSERT_FALSE(deleted.has_value());
      EXPECT_NE(deleted.error().find("\"" + t.absolute(c.match_line) + "\""), std::string::npos) << deleted.error();
      if (!c.refusal.empty()) {
        ASSERT_FALSE(moved.has_value());
        EXPECT_NE(moved.error().find("The " + c.refusal + " of \"" + c.match_line + "\""), std::string::npos) << moved.error();
        EXPECT_EQ(t.tree(), files_before);
        EXPECT_EQ(t.resolve_all(), before);
        continue;
      }
      EXPECT_NE(deleted.error().find("still uses ~/.ssh/fr/proxy.sh"), std::string::npos) << deleted.error();
      ASSERT_TRUE(moved.has_value()) << moved.error();
      // The start of the path stays as written: "%d/.ssh/fr/proxy.sh" becomes
      // "%d/.ssh/web/fr/proxy.sh", not a tilde or absolute path.
      EXPECT_NE(slurp(t.ssh() / "config").find(replaced(t.absolute(c.match_line), ".ssh/fr/", ".ssh/" + move.new_dir + "/")),
                std::string::npos)
          << slurp(t.ssh() / "config");
      fs::remove(t.home() / "ran-proxy");
      const auto after = t.resolve_all();
      for (const auto& [alias, options] : before) {
        SCOPED_TRACE(alias);
        EXPECT_EQ(after.at(alias), options);
      }
      // Needed beside the option check: a script that was not found also exits nonzero, so the
      // negated line would still give "matched". Only the fresh note shows that the script ran
      // from its new place.
      EXPECT_TRUE(fs::exists(t.home() / "ran-proxy"));
      expect_files_moved(files_before, t.tree(), ".ssh/fr", ".ssh/" + move.new_dir);
    }
  }
}

}  // namespace
}  // namespace bq::ssh_hosts
