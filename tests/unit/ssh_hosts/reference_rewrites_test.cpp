// IdentityFile and Include lines pointed at moved files, and the planned, all-or-nothing writes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/messages.hpp"
#include "platform/atomic_file.hpp"
#include "ssh_hosts/config_edit.hpp"
#include "ssh_hosts/reference_rewrites.hpp"
#include "support/file_tree.hpp"
#include "support/scratch_ssh_home.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;

struct LineCase {
  std::string line;
  std::optional<std::string> rewritten;  // none: the line stays
};

void expect_lines(std::span<const LineCase> cases, const std::function<std::optional<std::string>(std::string_view)>& f) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(f(c.line), c.rewritten);
  }
}

TEST(ReferenceRewrites, IdentityLinesNamingAMovedKeyTakeItsNewPlace) {
  const test::ScratchSshHome home;
  const auto ssh = home.ssh();
  const std::vector<KeyMove> moves{{ssh / "id_a", ssh / "work/id_a"},
                                   {ssh / "my keys/id_b", ssh / "work/id_b"},
                                   {ssh / "id_a", ssh / "other/id_a"},
                                   {ssh / "ann_a", ssh / "work/ann_a"}};
  const LineCase cases[] = {
      {"    IdentityFile ~/.ssh/id_a", "    IdentityFile ~/.ssh/work/id_a"},
      {"\tidentityfile=" + (ssh / "id_a").string() + " # main key", "\tidentityfile=~/.ssh/work/id_a # main key"},
      {"  IdentityFile \"~/.ssh/my keys/id_b\"", "  IdentityFile ~/.ssh/work/id_b"},
      // The public key and the certificate move with the key, so every path keyword that names one follows.
      {"  IdentityFile ~/.ssh/id_a.pub", "  IdentityFile ~/.ssh/work/id_a.pub"},
      // A name written with a token keeps it: only the directory changes (%u is ann here).
      {"  IdentityFile ~/.ssh/%u_a", "  IdentityFile ~/.ssh/work/%u_a"},
      // A word with tokens keeps them and its start: only the directory changes.
      {"  CertificateFile %d/.ssh/id_a-cert.pub", "  CertificateFile %d/.ssh/work/id_a-cert.pub"},
      {"  CertificateFile \"~/.ssh/my keys/id_b-cert.pub\" # cert", "  CertificateFile ~/.ssh/work/id_b-cert.pub # cert"},
      // Letter case counts, a relative name is never resolved, and comments and other keywords stay.
      {"  IdentityFile ~/.ssh/ID_A", std::nullopt},
      {"  IdentityFile id_a", std::nullopt},
      {"  # IdentityFile ~/.ssh/id_a", std::nullopt},
      {"  User ~/.ssh/id_a", std::nullopt},
      {"  IdentityFile ~/.ssh/id_a-cert", std::nullopt},
  };
  expect_lines(cases, [&](std::string_view l) { return rewrite_identity_line(l, moves, home.home()); });
  EXPECT_EQ(rewrite_identity_lines("Host a\r\n  IdentityFile ~/.ssh/id_a\r\n  User u\r\n", moves, home.home()),
            "Host a\n  IdentityFile ~/.ssh/work/id_a\n  User u");
}

TEST(ReferenceRewrites, LinesIntoAMovedFolderFollowIt) {
  const test::ScratchSshHome home;
  const auto old_dir = home.ssh() / "work";
  const auto new_dir = home.ssh() / "clients/team";
  const LineCase includes[] = {
      {"Include ~/.ssh/work/config", "Include ~/.ssh/clients/team/config"},
      {"  include   ~/.ssh/work/config   # team", "  include   ~/.ssh/clients/team/config   # team"},
      {"Include \"~/.ssh/other/config\" " + (old_dir / "sub/config").string(),
       "Include \"~/.ssh/other/config\" ~/.ssh/clients/team/sub/config"},
      // ssh reads a relative Include word below ~/.ssh.
      {"Include work/*.conf", "Include ~/.ssh/clients/team/*.conf"},
      {"Include ~/.ssh/workshop/config", std::nullopt},
      {"Include ~/.ssh/WORK/config", std::nullopt},
      {"# Include ~/.ssh/work/config", std::nullopt},
      {"Host work", std::nullopt},
  };
  expect_lines(includes,
               [&](std::string_view l) { return rewrite_include_line(l, old_dir, new_dir, home.home()); });
  const test::ScopedEnv key_dir("BQ_TEST_KEY_DIR", (old_dir / "env").c_str());
  const LineCase paths[] = {
      {"    IdentityFile ~/.ssh/work/id_x # deploy", "    IdentityFile ~/.ssh/clients/team/id_x # deploy"},
      {"IdentityFile " + (old_dir / "keys/id_y").string(), "IdentityFile ~/.ssh/clients/team/keys/id_y"},
      {"IdentityFile ~/.ssh/work", "IdentityFile ~/.ssh/clients/team"},
      {"IdentityFile ~/.ssh/workshop/id_x", std::nullopt},
      // Every keyword that names a file, each word of a list, tokens and variables read as ssh reads them.
      {"  CertificateFile ~/.ssh/work/id_x-cert.pub", "  CertificateFile ~/.ssh/clients/team/id_x-cert.pub"},
      {"  UserKnownHostsFile ~/.ssh/known_hosts ~/.ssh/work/known_hosts",
       "  UserKnownHostsFile ~/.ssh/known_hosts ~/.ssh/clients/team/known_hosts"},
      {"  GlobalKnownHostsFile=~/.ssh/work/global", "  GlobalKnownHostsFile=~/.ssh/clients/team/global"},
      {"  ControlPath ~/.ssh/work/cm-%C", "  ControlPath ~/.ssh/clients/team/cm-%C"},
      {"  ControlPath ~/.ssh/work/%r@%h:%p", "  ControlPath ~/.ssh/clients/team/%r@%h:%p"},
      {"  IdentityAgent ~/.ssh/work/agent.sock", "  IdentityAgent ~/.ssh/clients/team/agent.sock"},
      {"  RevokedHostKeys ~/.ssh/work/revoked", "  RevokedHostKeys ~/.ssh/clients/team/revoked"},
      {"  IdentityFile %d/.ssh/work/id_w2", "  IdentityFile %d/.ssh/clients/team/id_w2"},
      {"  IdentityFile ~/.ssh/work/%%id", "  IdentityFile ~/.ssh/clients/team/%%id"},
      // Only the folder part changes; the tokens of the name stay as written.
      {"  IdentityFile ~/.ssh/work/%u_id", "  IdentityFile ~/.ssh/clients/team/%u_id"},
      {"  UserKnownHostsFile ~/.ssh/work/kh_%l", "  UserKnownHostsFile ~/.ssh/clients/team/kh_%l"},
      {"  CertificateFile ~/.ssh/work/%L-%i-cert.pub", "  CertificateFile ~/.ssh/clients/team/%L-%i-cert.pub"},
      {"  IdentityFile ~/.ssh/work/%h/id", "  IdentityFile ~/.ssh/clients/team/%h/id"},
      // A variable or token that spells the folder part cannot be rewritten as written (the move is
      // refused before, by check_paths_known).
      {"  IdentityFile ${BQ_TEST_KEY_DIR}/id_e", std::nullopt},
      {"  IdentityFile ~/.ssh/%h/id", std::nullopt},
      {"  ControlPath none", std::nullopt},
      {"  IdentityAgent SSH_AUTH_SOCK", std::nullopt},
      {"  ForwardAgent ~/.ssh/work/agent.sock", "  ForwardAgent ~/.ssh/clients/team/agent.sock"},
      {"  ForwardAgent yes", std::nullopt},
      {"  ForwardAgent $SSH_AUTH_SOCK", std::nullopt},
      {"  UserKnownHostsFile work/known_hosts", std::nullopt},
      {"  HostName ~/.ssh/work/x", std::nullopt},
  };
  expect_lines(paths, [&](std::string_view l) { return rewrite_moved_path_line(l, old_dir, new_dir, home.home()); });
}

TEST(ReferenceRewrites, OnlyChangedFilesArePlannedAndKeepTheirLineEnds) {
  const test::ScratchSshHome home;
  home.write("work/config", "Host b\n  IdentityFile ~/.ssh/id_b");
  home.write("same/config", "Host c\r\n  IdentityFile ~/.ssh/id_c\r\n");
  home.write("conf.d/extra.conf", "Host d\n  IdentityFile ~/.ssh/id_a\n");
  home.write("config", "Include ~/.ssh/conf.d/extra.conf\r\nHost a\r\n  IdentityFile ~/.ssh/id_a\r\n");
  const auto files = read_scan_files(home.home());
  ASSERT_TRUE(files.has_value()) << files.error();
  const std::vector<KeyMove> moves{{home.ssh() / "id_a", home.ssh() / "k/id_a"}, {home.ssh() / "id_b", home.ssh() / "k/id_b"}};
  const auto plan = plan_rewrites(*files, {.rewriters = {[&](std::string_view l) {
                                             return rewrite_identity_line(l, moves, home.home());
                                           }}});
  std::map<std::string, std::string> planned;
  for (const auto& f : plan) planned[fs::relative(f.path, home.ssh()).string()] = f.new_text;
  // The file included under another name is found too; the untouched one is not planned at all; a
  // last line left without a break gets one.
  EXPECT_EQ(planned, (std::map<std::string, std::string>{
                         {"config", "Include ~/.ssh/conf.d/extra.conf\r\nHost a\r\n  IdentityFile ~/.ssh/k/id_a\r\n"},
                         {"work/config", "Host b\n  IdentityFile ~/.ssh/k/id_b\n"},
                         {"conf.d/extra.conf", "Host d\n  IdentityFile ~/.ssh/k/id_a\n"},
                     }));
}

TEST(ReferenceRewrites, AFailedWritePutsBackTheFilesWrittenBefore) {
  const test::ScratchSshHome home;
  const auto a = home.write("a/config", "Host a\n");
  const auto b = home.write("b/config", "Host b\n");
  const auto before = test::file_tree(home.ssh());
  const test::Immutable locked(home.ssh() / "b");
  if (!locked.ok()) GTEST_SKIP() << locked.why();
  ConfigEdit edit(home.home(), nullptr);
  const auto written = write_rewrites(edit, {{a, "Host a\n", "Host a2\n"}, {b, "Host b\n", "Host b2\n"}});
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().starts_with("Backup failed: ") || written.error().starts_with("Failed to write config "))
      << written.error();
  EXPECT_EQ(test::file_tree(home.ssh(), true), before);
}

// The writes of one test's command, as the atomic writer reports them just before each rename: a
// write answered false is "interrupted" (its file keeps what it held), as a full disk would.
struct WriteScript {
  std::map<std::string, std::vector<bool>> fails;  // by the file's folder name: which of its writes fail
  std::map<std::string, std::size_t> calls;
  std::function<void(const std::string& folder)> on_failure;
};
WriteScript* g_script = nullptr;

bool scripted_write(const fs::path& temp) {
  const auto folder = temp.parent_path().filename().string();
  const auto nth = g_script->calls[folder]++;
  const auto& fails = g_script->fails[folder];
  const bool fail = nth < fails.size() && fails[nth];
  if (fail && g_script->on_failure) g_script->on_failure(folder);
  return !fail;
}

// A key move and its reference rewrites fail at the second file, and the undoing fails too, in each
// way: the message says which files are left moved or rewritten and where their backups are.
TEST(ReferenceRewrites, AnUndoThatFailsTooSaysWhatIsLeftAndWhereTheBackupsAre) {
  struct Case {
    const char* name;
    std::vector<bool> a_writes;  // a's rewrite, then its restore
    bool old_key_place_taken;    // something appears where the key was, so it cannot go back
    bool a_left_rewritten;
  };
  const Case cases[] = {
      {"everything put back", {false, false}, false, false},
      {"the first file cannot be restored", {false, true}, false, true},
      {"the key cannot go back", {false, false}, true, false},
      {"neither", {false, true}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchSshHome home;
    const auto key = home.write("id_a", "KEY");
    const auto moved_key = home.ssh() / "work" / "id_a";
    const auto a = home.write("a/config", "Host a\n  IdentityFile ~/.ssh/id_a\n");
    const auto b = home.write("b/config", "Host b\n  IdentityFile ~/.ssh/id_a\n");
    WriteScript script{{{"a", c.a_writes}, {"b", {true}}}, {}, [&](const std::string& folder) {
                         if (folder == "b" && c.old_key_place_taken) home.write("id_a", "A NEW FILE");
                       }};
    g_script = &script;
    platform::AtomicWriteOptions options;
    options.before_rename = &scripted_write;
    ConfigEdit edit(home.home(), nullptr);
    MoveJournal journal;
    const std::vector<FileRewrite> plan = {{a, test::slurp(a), "Host a\n  IdentityFile ~/.ssh/work/id_a\n"},
                                           {b, test::slurp(b), "Host b\n  IdentityFile ~/.ssh/work/id_a\n"}};
    const auto done = move_keys_and_write(edit, journal, {{key, moved_key}}, plan, options);
    g_script = nullptr;
    ASSERT_FALSE(done.has_value());

    std::string want = "Failed to write config " + b.string() + ": write interrupted before rename";
    std::vector<std::string> left;
    if (c.old_key_place_taken) left.push_back(base::text(base::Msg::LeftMoved, key.string(), moved_key.string()));
    if (c.a_left_rewritten) left.push_back(base::text(base::Msg::LeftRewritten, a.string(), a.string() + ".bak"));
    if (!left.empty()) want += "; " + base::text(base::Msg::UndoIncomplete, fmt::format("{}", fmt::join(left, "; ")));
    EXPECT_EQ(done.error(), want);
    // What the message says is what is on disk.
    EXPECT_EQ(test::slurp(moved_key), c.old_key_place_taken ? "KEY" : "");
    EXPECT_EQ(test::slurp(key), c.old_key_place_taken ? "A NEW FILE" : "KEY");
    EXPECT_EQ(test::slurp(a), c.a_left_rewritten ? plan[0].new_text : plan[0].old_text);
    EXPECT_EQ(test::slurp(fs::path(a.string() + ".bak")), plan[0].old_text);
    EXPECT_EQ(test::slurp(b), plan[1].old_text);
  }
}

TEST(ReferenceRewrites, AConfigThatIsNotUtf8FailsTheScan) {
  const test::ScratchSshHome home;
  home.write("config", "Host a\n");
  const auto bad = home.write("bad/config", "Host \xff\xfe\n");
  const auto files = read_scan_files(home.home());
  ASSERT_FALSE(files.has_value());
  EXPECT_TRUE(files.error().starts_with("Failed to read config " + bad.string() + ": ")) << files.error();
}

}  // namespace
}  // namespace bq::ssh_hosts
