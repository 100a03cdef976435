/*
 * Runs the whole resolver against real config files in a scratch home and compares the resulting
 * settings, or the exact error text. A test writes ~/.ssh/config and the files it includes, then
 * resolves an alias: matching Host blocks fill the slots, tokens and variables are expanded,
 * defaults close the gaps, and jump hosts are resolved in the same way and put in front. The files
 * have to be in place before the call, because the resolver reads them from disk through HOME and
 * takes the default user from USER. Errors arrive here as one text, with message and detail
 * already joined.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "connection_backend/ssh_config/resolve_ssh_host.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

namespace fs = std::filesystem;

// A scratch home with ~/.ssh, HOME and USER pointed at it for the test's lifetime.
class ResolveSshHostTest : public ::testing::Test {
protected:
  // The members below are built before this body runs, so ssh_ is ready, and creating it creates
  // the scratch home as well. No config file is written, which leaves a test free to resolve
  // without one.
  ResolveSshHostTest() { fs::create_directories(ssh_); }

  // Creates missing folders and replaces an earlier file of the same name. Binary mode keeps
  // carriage returns, byte order marks and invalid bytes as the test gives them. The temporary
  // stream closes at the end of its statement, so the text is on disk before the path is returned.
  fs::path write(const fs::path& relative_to_ssh, std::string_view text) {
    const auto path = ssh_ / relative_to_ssh;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  fs::path config(std::string_view text) { return write("config", text); }

  // On failure this records the error and hands back a default-made host, so the test goes on with
  // empty lists. A test that indexes into proxy_jump therefore has to ASSERT its size first.
  ResolvedSshHost resolve_ok(std::string_view alias) {
    auto got = resolve_ssh_host(alias);
    if (!got) ADD_FAILURE() << "resolving " << alias << " failed: " << got.error();
    return got.value_or(ResolvedSshHost{});
  }
  // The canonical path of a file under ~/.ssh, as line-located details spell it.
  std::string canonical(const fs::path& relative_to_ssh) { return fs::canonical(ssh_ / relative_to_ssh).string(); }

  // The order of these members matters: home_ is built from dir_, ssh_ from home_, and HOME gets
  // its text from home_. Destruction runs backwards, so the environment wrappers go first and the
  // folder's owner last.
  test::TempDir dir_;
  fs::path home_ = dir_.path() / "home";
  fs::path ssh_ = home_ / ".ssh";
  test::ScopedEnv home_env_{"HOME", home_.c_str()};
  test::ScopedEnv user_env_{"USER", "ann"};
};

using Paths = std::vector<fs::path>;

// Default keys are offered when a regular file of that name exists under ~/.ssh, in a fixed order:
// id_rsa is written first here, yet id_ed25519 leads the list.
TEST_F(ResolveSshHostTest, WithoutConfigTakesDefaultsAndExistingDefaultKeys) {
  write("id_rsa", "k");
  write("id_ed25519", "k");
  fs::create_directories(ssh_ / "id_ecdsa");  // not a regular file
  const auto r = resolve_ok("web");
  EXPECT_EQ(r.alias, "web");
  EXPECT_EQ(r.host, "web");
  EXPECT_EQ(r.user, "ann");
  EXPECT_EQ(r.port, 22);
  EXPECT_EQ(r.identity_files, (Paths{ssh_ / "id_ed25519", ssh_ / "id_rsa"}));
  EXPECT_FALSE(r.identities_only);
  EXPECT_EQ(r.preferred_authentications, (std::vector<std::string>{"publickey", "keyboard-interactive", "password"}));
  EXPECT_TRUE(r.pubkey_authentication);
  EXPECT_TRUE(r.password_authentication);
  EXPECT_TRUE(r.kbd_interactive_authentication);
  EXPECT_EQ(r.strict_host_key_checking, StrictHostKeyChecking::Ask);
  EXPECT_EQ(r.connect_timeout, std::nullopt);
  EXPECT_EQ(r.server_alive_interval, 0U);
  EXPECT_EQ(r.server_alive_count_max, 3U);
  EXPECT_TRUE(r.user_known_hosts_files.empty());
  EXPECT_TRUE(r.local_forwards.empty() && r.remote_forwards.empty() && r.dynamic_forwards.empty());
  EXPECT_FALSE(r.forward_agent);
  EXPECT_TRUE(r.proxy_jump.empty());
}

// Both blocks match web. A slot with a single value keeps what the first block gave, whereas
// IdentityFile and the forwards collect from both blocks in file order. UserKnownHostsFile holds
// several paths but is still one slot: both words of the first line stay and /late is dropped.
TEST_F(ResolveSshHostTest, EveryKeywordFirstValueWins) {
  config(
      "Host web\n"
      "  HostName \"web.%h.example\"\n"
      "  User deploy\n"
      "  Port 2222\n"
      "  IdentityFile ~/.ssh/%h_%r_%p\n"
      "  IdentitiesOnly yes\n"
      "  ForwardAgent yes\n"
      "  ConnectTimeout 10\n"
      "  UserKnownHostsFile ~/kh \"%d/other kh\"\n"
      "  StrictHostKeyChecking accept-new\n"
      "  PreferredAuthentications password\n"
      "  PasswordAuthentication no\n"
      "  PubkeyAuthentication no\n"
      "  ChallengeResponseAuthentication no\n"
      "  ServerAliveInterval 30\n"
      "  ServerAliveCountMax 5\n"
      "  LocalForward 8080 db:80\n"
      "  RemoteForward 9000 db:22\n"
      "  DynamicForward 1080\n"
      "Host *\n"
      "  HostName late\n"
      "  User late\n"
      "  Port 1\n"
      "  IdentityFile ~/.ssh/late\n"
      "  IdentitiesOnly no\n"
      "  ForwardAgent no\n"
      "  ConnectTimeout 1\n"
      "  UserKnownHostsFile /late\n"
      "  StrictHostKeyChecking no\n"
      "  PreferredAuthentications publickey\n"
      "  PasswordAuthentication yes\n"
      "  PubkeyAuthentication yes\n"
      "  KbdInteractiveAuthentication yes\n"
      "  ServerAliveInterval 1\n"
      "  ServerAliveCountMax 1\n"
      "  LocalForward 8081 db:81\n");
  const auto r = resolve_ok("web");
  // While HostName itself is being expanded, %h stands for the alias, so web.%h.example becomes
  // web.web.example.
  EXPECT_EQ(r.host, "web.web.example");
  EXPECT_EQ(r.user, "deploy");
  EXPECT_EQ(r.port, 2222);
  // In key paths %h is the finished host name, so HostName, User and Port have to be settled
  // first: %h_%r_%p gives web.web.example_deploy_2222.
  EXPECT_EQ(r.identity_files, (Paths{ssh_ / "web.web.example_deploy_2222", ssh_ / "late"}));
  EXPECT_TRUE(r.identities_only);
  EXPECT_TRUE(r.forward_agent);
  EXPECT_EQ(r.connect_timeout, 10U);
  // Words are split before tokens are expanded, so the quoted "%d/other kh" stays one path with a
  // blank in it.
  EXPECT_EQ(r.user_known_hosts_files, (Paths{home_ / "kh", home_ / "other kh"}));
  EXPECT_EQ(r.strict_host_key_checking, StrictHostKeyChecking::AcceptNew);
  EXPECT_EQ(r.preferred_authentications, std::vector<std::string>{"password"});
  EXPECT_FALSE(r.password_authentication);
  EXPECT_FALSE(r.pubkey_authentication);
  EXPECT_FALSE(r.kbd_interactive_authentication);  // one slot for both keywords
  EXPECT_EQ(r.server_alive_interval, 30U);
  EXPECT_EQ(r.server_alive_count_max, 5U);
  EXPECT_EQ(r.local_forwards, (std::vector<ForwardSpec>{{"127.0.0.1", 8080, "db", 80}, {"127.0.0.1", 8081, "db", 81}}));
  EXPECT_EQ(r.remote_forwards, (std::vector<ForwardSpec>{{"localhost", 9000, "db", 22}}));
  EXPECT_EQ(r.dynamic_forwards, (std::vector<DynamicForwardSpec>{{"127.0.0.1", 1080}}));
}

TEST_F(ResolveSshHostTest, LineSyntax) {
  // Lines above the first Host line apply to every alias. PORT 2201 therefore fills the port for
  // all of them, and port=2202 under Host other comes too late. The mix of letter case, equals
  // signs and a CRLF ending shows that none of these changes how a keyword is read.
  config(
      "# comment\n"
      "PORT 2201\r\n"
      "\n"
      "Host=other\n"
      "port=2202\n"
      "Host a b # c d\n"            // "#" at a word's start begins a comment: c and d are no aliases
      "  User = \"x y\"  # trailing comment\n"
      "  HostName \"h#1\"#kept\n"    // inside a word "#" is text
      "  IdentityFile C:/keys/a=b\n"  // only the first "=" may end a keyword
      "  IdentityFile '~/.ssh/my key'\n"
      "  ProxyJump=j1 # the jump host\n"
      "Host c\n"
      "  User nextfire#0733\n"
      "  IdentitiesOnly \"true\"\n"
      "  PubkeyAuthentication=false\n"
      "  StrictHostKeyChecking 'false'\n"
      "  ForwardAgent TRUE\n");
  const auto a = resolve_ok("a");
  EXPECT_EQ(a.port, 2201);
  EXPECT_EQ(a.user, "x y");
  EXPECT_EQ(a.host, "h#1#kept");
  EXPECT_EQ(a.identity_files, (Paths{"C:/keys/a=b", ssh_ / "my key"}));
  ASSERT_EQ(a.proxy_jump.size(), 1U);
  EXPECT_EQ(a.proxy_jump[0].alias, "j1");
  EXPECT_EQ(resolve_ok("other").port, 2201);
  const auto c = resolve_ok("c");
  EXPECT_EQ(c.user, "nextfire#0733");
  EXPECT_TRUE(c.identities_only);
  EXPECT_FALSE(c.pubkey_authentication);
  EXPECT_EQ(c.strict_host_key_checking, StrictHostKeyChecking::No);
  EXPECT_TRUE(c.forward_agent);
  // The name d occurs in the config just as comment text, so no block takes it and the user comes
  // from USER.
  EXPECT_EQ(resolve_ok("d").user, "ann");
}

TEST_F(ResolveSshHostTest, HostPatternsAndNegation) {
  // A block applies when a plain pattern matches and no negated one does, whatever their order on
  // the line. A Host line with nothing but negated patterns therefore applies to no alias, which
  // is why web does not get the user only-negated.
  config(
      "Host !db\n"
      "  User only-negated\n"
      "Host !db *\n"
      "  Port 2001\n"
      "Host * !web\n"
      "  User not-web\n"
      "Host \"my host\" w?b\n"
      "  ForwardAgent yes\n");
  const auto db = resolve_ok("db");
  // The star in Host !db * does match db, but the negation on the same line takes it out again, so
  // the default port remains.
  EXPECT_EQ(db.port, 22);
  EXPECT_EQ(db.user, "not-web");
  EXPECT_EQ(db.host, "db");
  const auto web = resolve_ok("web");
  EXPECT_EQ(web.port, 2001);
  EXPECT_EQ(web.user, "ann");
  EXPECT_EQ(web.host, "web");  // only "Host * !web" had HostName in its block, and web is excluded
  EXPECT_FALSE(web.identities_only);
  EXPECT_TRUE(web.forward_agent);
  // Letter case counts: "!web" does not exclude WEB, and "w?b" does not take it.
  const auto upper = resolve_ok("WEB");
  EXPECT_EQ(upper.user, "not-web");
  EXPECT_FALSE(upper.forward_agent);
  // Quotes make my host a single pattern, which an alias with a blank in it can match.
  EXPECT_TRUE(resolve_ok("my host").forward_agent);
}

TEST_F(ResolveSshHostTest, IdentityFileNoneAndRelativePaths) {
  // The word none, in any letter case, empties the list collected so far, and later lines may add
  // to it again: a, NONE, b leaves b. It also counts as a setting, so the existing id_ed25519 is
  // not offered in its place.
  config(
      "Host only-none\n  IdentityFile none\n"
      "Host cancel\n  IdentityFile a\n  IdentityFile NONE\n  IdentityFile b\n"
      "Host rel\n  IdentityFile keys/id\n  IdentityFile \"~/q q\"\n");
  write("id_ed25519", "k");
  EXPECT_TRUE(resolve_ok("only-none").identity_files.empty());  // no default key either
  EXPECT_EQ(resolve_ok("cancel").identity_files, Paths{"b"});
  EXPECT_EQ(resolve_ok("rel").identity_files, (Paths{"keys/id", home_ / "q q"}));
}

TEST_F(ResolveSshHostTest, HostNameTakesOnlyItsOwnTokensAndIsLowercased) {
  // In HostName %% becomes a percent sign and %h the alias; the other tokens stay as text even
  // though Port and User are set in the same block. For the alias T the expansion gives
  // T.Corp.Example, which is lowercased afterwards. The blocks t and T stay apart because patterns
  // respect letter case.
  config("Host t\n  HostName %%h-%x-%d-%p-%r-%n%\n  Port 23\n  User u\nHost T\n  HostName %h.Corp.Example\n");
  EXPECT_EQ(resolve_ok("t").host, "%h-%x-%d-%p-%r-%n%");
  EXPECT_EQ(resolve_ok("T").host, "t.corp.example");
}

TEST_F(ResolveSshHostTest, IncludesRelativeToSshDirInWrittenOrderAndInPlace) {
  write("conf.d/20-second.conf", "Host web\n  Port 2020\n");
  write("conf.d/10-first.conf", "Host web\n  IdentityFile first\n");
  write("conf.d/.hidden.conf", "Host web\n  Port 9999\n");  // "*" does not match a leading dot
  write("conf.d/sub/nested.conf", "Include conf.d/leaf\n");  // relative to ~/.ssh, not to sub/
  write("conf.d/leaf", "IdentityFile leaf\n");
  write("a.conf", "HostName from-a\nIdentityFile a\n");
  write("b.conf", "HostName from-b\nIdentityFile b\n");
  config(
      "Include conf.d/*.conf conf.d/sub/nested.conf\n"
      "Host web\n"
      "  Include b.conf a.conf\n"
      "  User from-config\n");
  const auto r = resolve_ok("web");
  EXPECT_EQ(r.port, 2020);
  EXPECT_EQ(r.host, "from-b");  // the words in the order written: b.conf before a.conf
  EXPECT_EQ(r.user, "from-config");  // the including file's block goes on after the Include
  // The keys trace the order of reading: the files of the glob, then nested.conf with the leaf it
  // includes, then b.conf and a.conf from inside the web block. An included file is thus read at
  // the place of its Include line.
  EXPECT_EQ(r.identity_files, (Paths{"first", "leaf", "b", "a"}));
}

TEST_F(ResolveSshHostTest, IncludeInInactiveBlockIsNotFollowed) {
  // bad.conf holds a Match line, which would be refused if it were read, so success proves that
  // the Include under Host other is skipped. Under Host * the Include does apply, and names or
  // patterns that find no file are passed over without an error.
  config("Host other\n  Include bad.conf\nHost *\n  Include missing-*.conf nothing-here\n");
  write("bad.conf", "Match all\n");
  EXPECT_EQ(resolve_ok("web").host, "web");
}

// Read twice, but as in ssh a key or forward named again is taken once.
TEST_F(ResolveSshHostTest, SameFileTwiceIsReadTwiceAndRepeatsCountOnce) {
  // The two passes meet the keys k, j, k, j and keep the first k and j. The forwards 1 h:2 and 1
  // h:3 share a listen port but differ in their target, so they are no repeats of each other and
  // both remain.
  config("Include twice.conf\nInclude twice.conf\n");
  write("twice.conf", "IdentityFile k\nLocalForward 1 h:2\nIdentityFile j\nLocalForward 1 h:3\nPort 2\n");
  const auto r = resolve_ok("x");
  EXPECT_EQ(r.identity_files, (Paths{"k", "j"}));
  EXPECT_EQ(r.local_forwards.size(), 2U);
  EXPECT_EQ(r.port, 2);
}

TEST_F(ResolveSshHostTest, IncludeCyclesFailWithTheCanonicalPath) {
  // config opens a.conf, which opens b.conf, whose glob leads back to a.conf while that file is
  // still being read. That is what makes a cycle; the test above shows that reading a file again
  // after it was finished is allowed.
  config("Include loop/a.conf\n");
  write("loop/a.conf", "Include loop/b.conf\n");
  write("loop/b.conf", "Host *\nInclude loop/*.conf\n");
  EXPECT_EQ(resolve_ssh_host("x").error(),
            fmt::format("SSH configのIncludeが循環しています: {}", canonical("loop/a.conf")));
  // The shortest cycle is a file that includes itself.
  config("Include config\n");
  EXPECT_EQ(resolve_ssh_host("x").error(), fmt::format("SSH configのIncludeが循環しています: {}", canonical("config")));
}

TEST_F(ResolveSshHostTest, LineLocatedErrors) {
  struct Case { std::string_view text, message, value; std::size_t line; };
  // A Match line is refused even inside Host other, a block that does not apply to x, and a Host
  // line is checked wherever it stands. Ordinary keywords matter just in blocks that apply. For
  // ProxyCommand the bare word none is accepted, but the quoted "none" counts as a command and is
  // refused.
  const Case cases[] = {
      {"\n\n\n\n\n\nIdentitiesOnly maybe\n", "identitiesonlyの値が不正です", "maybe", 7},
      {"Port abc\n", "SSHポート番号が不正です", "abc", 1},
      {"Port \"0x10\"\n", "SSHポート番号が不正です", "\"0x10\"", 1},
      {"Host x\n  ForwardAgent /tmp/agent.sock\n", "ForwardAgentの値が不正です", "/tmp/agent.sock", 2},
      {"ConnectTimeout 10x\n", "connecttimeoutの値が不正です", "10x", 1},
      // Extra words after a one-word value, and a Host line without patterns, as ssh refuses them.
      {"Host x\n  User bob extra\n", "userの値が不正です", "bob extra", 2},
      {"PreferredAuthentications a , b\n", "preferredauthenticationsの値が不正です", "a , b", 1},
      {"Host\n  User u\n", "hostの値が不正です", "", 1},
      {"Host=\n", "hostの値が不正です", "", 1},
      {"Host other\nHost \"\"\n", "hostの値が不正です", "\"\"", 2},
      {"ServerAliveCountMax -1\n", "serveralivecountmaxの値が不正です", "-1", 1},
      {"StrictHostKeyChecking sometimes\n", "stricthostkeycheckingの値が不正です", "sometimes", 1},
      {"KbdInteractiveAuthentication y\n", "kbdinteractiveauthenticationの値が不正です", "y", 1},
      {"Host other\n  Match exec \"touch /tmp/pwned\"\n", "Builtin SSHでは現在 Match を利用できません。このホストにはOpenSSHクライアントを使ってください",
       "exec \"touch /tmp/pwned\"", 2},
      {"Host x\n  ProxyCommand nc %h %p\n", "Builtin SSHでは現在 ProxyCommand を利用できません。このホストにはOpenSSHクライアントを使ってください", "nc %h %p", 2},
      {"ProxyCommand \"none\"\n", "Builtin SSHでは現在 ProxyCommand を利用できません。このホストにはOpenSSHクライアントを使ってください", "\"none\"", 1},
      // An "=" inside the value no longer hides the keyword.
      {"Host x\n  User u\nMatch host=foo\n  User m\n", "Builtin SSHでは現在 Match を利用できません。このホストにはOpenSSHクライアントを使ってください", "host=foo", 3},
      {"Host y\nMatch exec \"test a = b\" # why\n", "Builtin SSHでは現在 Match を利用できません。このホストにはOpenSSHクライアントを使ってください",
       "exec \"test a = b\"", 2},
      {"Match\n", "Builtin SSHでは現在 Match を利用できません。このホストにはOpenSSHクライアントを使ってください", "", 1},
      {"Host x\n  ProxyCommand sh -c \"nc 10.0.0.1 portNumber=%p\"\n", "Builtin SSHでは現在 ProxyCommand を利用できません。このホストにはOpenSSHクライアントを使ってください",
       "sh -c \"nc 10.0.0.1 portNumber=%p\"", 2},
      {"ProxyCommand=nc x=y\n", "Builtin SSHでは現在 ProxyCommand を利用できません。このホストにはOpenSSHクライアントを使ってください", "nc x=y", 1},
      // A known keyword without a value is refused rather than skipped.
      {"Port\n", "portの値が不正です", "", 1},
      {"Host x\n  IdentityFile # none given\n", "identityfileの値が不正です", "", 2},
      {"Include=\n", "includeの値が不正です", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Replaces the config of the row before. It has to come before canonical(), which throws when
    // the path does not exist.
    config(c.text);
    // With an empty value the text still ends in a colon and a blank.
    EXPECT_EQ(resolve_ssh_host("x").error(), fmt::format("{}: {}:{}: {}", c.message, canonical("config"), c.line, c.value));
  }
}

TEST_F(ResolveSshHostTest, LaterLinesForFilledSlotsAreNotChecked) {
  // For x the second Port and the second IdentitiesOnly find their slots filled and are passed
  // over unparsed, which is why abc and maybe cause no error. The ProxyCommand under Host other
  // does not apply, and NONE in capitals means that there is no command.
  config("Port 2222\nPort abc\nIdentitiesOnly no\nIdentitiesOnly maybe\nHost other\n  ProxyCommand nc x 22\n"
         "Host *\n  ProxyCommand NONE\n");
  EXPECT_EQ(resolve_ok("x").port, 2222);
}

TEST_F(ResolveSshHostTest, ReadFailures) {
  // The included name exists, so it is not passed over like a missing one, and a folder cannot be
  // read as a file.
  config("Include dir.conf\n");
  fs::create_directories(ssh_ / "dir.conf");
  // The path appears as joined to ~/.ssh, not in canonical form, and the reason after it is the
  // system's own error text.
  EXPECT_EQ(resolve_ssh_host("x").error(),
            fmt::format("SSH configを読み込めません: {}: Is a directory", (ssh_ / "dir.conf").string()));
}

// ssh reads the file byte by byte: a byte that is not UTF-8 in a comment, in another host's block
// or in a Host pattern changes nothing; a line that applies and holds one is refused, naming it.
TEST_F(ResolveSshHostTest, BytesThatAreNotUtf8MatterOnlyWhereALineApplies) {
  const auto not_utf8 = "SSH configのこの行は正しいUTF-8ではありません。ファイルをUTF-8で保存してください";
  // The error column holds the end of the message from the line number on. It shows the line with
  // its keyword but without its indent, and the invalid byte is replaced by U+FFFD, the bytes ef
  // bf bd, so the message itself is valid UTF-8.
  const struct {
    std::string_view name, text, alias, host, error;  // `error` empty: resolves to `host`
  } cases[] = {
      {"a Latin-1 comment above the host", "# caf\xe9\nHost a\n  HostName ax\n", "a", "ax", ""},
      {"a Latin-1 value in another host's block", "Host b\n  User caf\xe9\nHost a\n  HostName ax\n", "a", "ax", ""},
      {"a Latin-1 word among the Host patterns", "Host caf\xe9 a\n  HostName ax\n", "a", "ax", ""},
      {"a Latin-1 value for every host", "HostName ok\nUser \xff\n", "x", "", ":2: User \xef\xbf\xbd"},
      {"a Latin-1 value in the host's block", "Host a\n  HostName ax\n  User caf\xe9\n", "a", "", ":3: User caf\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config(c.text);
    const auto got = resolve_ssh_host(c.alias);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->host, c.host);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), fmt::format("{}: {}{}", not_utf8, canonical("config"), c.error));
    }
  }
}

TEST_F(ResolveSshHostTest, ByteOrderMarkRefusesTheFile) {
  // Skipping the marked line would apply the block below it to every host; ssh refuses the file.
  config("\xef\xbb\xbfHost only-this\r\nUser bom\n");
  const auto bom = "SSH configの先頭にBOM(バイトオーダーマーク)があります。BOMなしのUTF-8で保存してください";
  // The shown line leaves out both the mark and the carriage return.
  EXPECT_EQ(resolve_ssh_host("x").error(), fmt::format("{}: {}:1: Host only-this", bom, canonical("config")));
  // The check is made per file: an included file with a mark is refused too, and the error names
  // that file and not the one including it.
  config("Include inc.conf\n");
  write("inc.conf", "\xef\xbb\xbfUser bom\n");
  EXPECT_EQ(resolve_ssh_host("x").error(), fmt::format("{}: {}:1: User bom", bom, canonical("inc.conf")));
}

TEST_F(ResolveSshHostTest, ProxyCommandAndProxyJumpShareOneSlot) {
  // The keyword that comes first fills the slot. For bastion, ProxyCommand none fills it with no
  // proxy at all, and so the ProxyJump under Host * cannot make bastion jump through itself.
  config("Host bastion\n  ProxyCommand none\n"
         "Host app\n  ProxyJump bastion\n  ProxyCommand nc %h %p\n"  // ignored after ProxyJump, as in ssh
         "Host *\n  ProxyJump bastion\n");
  EXPECT_TRUE(resolve_ok("bastion").proxy_jump.empty());
  ASSERT_EQ(resolve_ok("app").proxy_jump.size(), 1U);
  ASSERT_EQ(resolve_ok("other").proxy_jump.size(), 1U);
  EXPECT_EQ(resolve_ok("other").proxy_jump[0].alias, "bastion");
}

TEST_F(ResolveSshHostTest, EnvironmentVariablesInPaths) {
  // With nullptr the variable is absent for this test, even if the machine happens to set it.
  const test::ScopedEnv unset("BQ_RESOLVE_UNSET", nullptr);
  const test::ScopedEnv odd("BQ_RESOLVE_ODD", "%h ${X}");
  // Variables need braces: $HOME/lit is taken as plain text and stays a relative path.
  config("Host env\n  IdentityFile ${HOME}/k_%h\n  IdentityFile ~/${BQ_RESOLVE_ODD}\n  IdentityFile $HOME/lit\n"
         "  UserKnownHostsFile ${USER}.kh\n  HostName ${HOME}\n"
         "Host unset\n  IdentityFile ~/${BQ_RESOLVE_UNSET}/k\n"
         "Host unset-kh\n  UserKnownHostsFile /kh/${BQ_RESOLVE_UNSET}\n"
         "Host empty\n  IdentityFile ${}\n"
         "Host open\n  UserKnownHostsFile ${HOME/kh\n");
  // The first key path takes two steps: ${HOME} in front gives the scratch home, while %h brings
  // in the host, which is the text ${home} after lowercasing. That text is not looked up as a
  // variable again.
  const auto env = resolve_ok("env");
  // A variable's value is not expanded again; HostName takes no variables, as in ssh, and is
  // lowercased.
  EXPECT_EQ(env.identity_files, (Paths{home_.string() + "/k_${home}", home_ / "%h ${X}", "$HOME/lit"}));
  EXPECT_EQ(env.user_known_hosts_files, Paths{"ann.kh"});
  const auto unset_message = "SSH configの環境変数 BQ_RESOLVE_UNSET が設定されていません";
  // Doubled braces are how fmt writes single ones, so the detail reads ~/${BQ_RESOLVE_UNSET}/k,
  // with the tilde still unexpanded. An unset variable ends the resolution and is not replaced by
  // empty text.
  EXPECT_EQ(resolve_ssh_host("unset").error(), fmt::format("{}: ~/${{BQ_RESOLVE_UNSET}}/k", unset_message));
  EXPECT_EQ(resolve_ssh_host("unset-kh").error(), fmt::format("{}: /kh/${{BQ_RESOLVE_UNSET}}", unset_message));
  // An empty name and a missing closing brace are errors of writing and get a message apart from
  // that of an unset variable.
  EXPECT_EQ(resolve_ssh_host("empty").error(), "SSH configの環境変数の書き方が不正です: ${}");
  EXPECT_EQ(resolve_ssh_host("open").error(), "SSH configの環境変数の書き方が不正です: ${HOME/kh");
}

TEST_F(ResolveSshHostTest, ClearAllForwardingsDropsEveryForwardButStillChecksThem) {
  // The position of ClearAllForwardings does not matter: the forward before it, the one after it
  // and the one from Host * are all dropped. The keyword is itself a slot where the first value
  // wins, so the no under Host * comes too late for clear.
  config("Host clear\n  LocalForward 1 h:2\n  ClearAllForwardings yes\n  RemoteForward 3 h:4\n"
         "Host bad\n  ClearAllForwardings yes\n  LocalForward 1 nowhere\n"
         "Host *\n  ClearAllForwardings no\n  DynamicForward 1080\n");
  const auto clear = resolve_ok("clear");
  EXPECT_TRUE(clear.local_forwards.empty());
  EXPECT_TRUE(clear.remote_forwards.empty());
  EXPECT_TRUE(clear.dynamic_forwards.empty());
  EXPECT_EQ(resolve_ok("other").dynamic_forwards.size(), 1U);
  // The target nowhere has no port, and the line fails although its forward would have been
  // dropped anyway.
  EXPECT_FALSE(resolve_ssh_host("bad").has_value());
}

TEST_F(ResolveSshHostTest, BadTargetAfterResolution) {
  struct Case { std::string_view text; };
  // Each of these lines is well formed on its own, and the failure comes at the end, when host,
  // user and port are judged together. That is why the message names no file or line. A host of
  // one blank counts as empty.
  const Case cases[] = {{"HostName \"\"\n"}, {"HostName \" \"\n"}, {"User \"\"\n"}, {"Port 0\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    config(c.text);
    EXPECT_EQ(resolve_ssh_host("x").error(), "SSH接続先、ユーザー名、またはポート番号が不正です");
  }
  EXPECT_EQ(resolve_ssh_host("").error(), "SSH接続先、ユーザー名、またはポート番号が不正です");
}

TEST_F(ResolveSshHostTest, JumpHostsAreFlattenedInConnectionOrder) {
  // The first ProxyJump of target fills the slot with a and b. Since a is itself reached through
  // c, c goes in front of it, and the connection order is c, a, b.
  config(
      "Host target\n"
      "  HostName 10.0.0.5\n"
      "  ProxyJump ops@a:2200, b\n"
      "  ProxyJump ignored\n"
      "Host a\n"
      "  HostName a.example\n"
      "  User a-user\n"
      "  ProxyJump c\n"
      "  LocalForward 1 h:2\n"
      "Host b\n"
      "  Port 2022\n"
      "Host c\n"
      "  ProxyJump none\n"
      "  ProxyJump target\n");  // "none" was first, so no cycle
  const auto r = resolve_ok("target");
  ASSERT_EQ(r.proxy_jump.size(), 3U);
  const auto& c = r.proxy_jump[0];
  const auto& a = r.proxy_jump[1];
  const auto& b = r.proxy_jump[2];
  EXPECT_EQ(c.alias, "c");
  EXPECT_EQ(c.host, "c");
  EXPECT_EQ(a.alias, "a");
  EXPECT_EQ(a.host, "a.example");
  EXPECT_EQ(a.user, "ops");   // the entry's user wins over the config's
  EXPECT_EQ(a.port, 2200);
  // A jump host is resolved like any other alias, so the forward in its own block comes along.
  EXPECT_EQ(a.local_forwards.size(), 1U);
  EXPECT_EQ(b.alias, "b");
  EXPECT_EQ(b.user, "ann");
  // The entry b names no port, so the one from its config block is used.
  EXPECT_EQ(b.port, 2022);
  // After flattening, the jump of a through c is expressed just by the place of c before a in this
  // list, so the hops' own lists are empty.
  for (const auto& hop : r.proxy_jump) EXPECT_TRUE(hop.proxy_jump.empty());
}

TEST_F(ResolveSshHostTest, ProxyJumpTokensUseTheResolvedHost) {
  // Tokens are expanded before the entry is taken apart: with the host t.example, the user ann and
  // port 2 the text becomes ann@bastion-t.example:2. %h is the HostName here and not the alias t.
  config("Host t\n  HostName t.example\n  Port 2\n  ProxyJump %r@bastion-%h:%p\n");
  const auto r = resolve_ok("t");
  ASSERT_EQ(r.proxy_jump.size(), 1U);
  EXPECT_EQ(r.proxy_jump[0].alias, "bastion-t.example");
  EXPECT_EQ(r.proxy_jump[0].user, "ann");
  EXPECT_EQ(r.proxy_jump[0].port, 2);
}

TEST_F(ResolveSshHostTest, JumpErrors) {
  // Host patterns match letter case exactly, but the chain compares names without it.
  config("Host a\n  ProxyJump B\nHost B\n  ProxyJump x, A\n");
  // The message lists the aliases as they were written along the way. The entry x in front of A
  // takes no part in the cycle and is not listed.
  EXPECT_EQ(resolve_ssh_host("a").error(), "ProxyJumpの参照が循環しています: a -> B -> A");
  config("Host A\n  ProxyJump a\n");
  EXPECT_EQ(resolve_ssh_host("A").error(), "ProxyJumpの参照が循環しています: A -> a");
  config("ProxyJump j:abc\n");
  EXPECT_EQ(resolve_ssh_host("x").error(), "ProxyJumpの指定が不正です: abc");
  // A jump entry's own user and port must be usable too.
  config("Host x\n  ProxyJump @j\n");
  // The empty user of the entry is taken as given and does not fall back to ann, which leaves the
  // hop without a user name.
  EXPECT_EQ(resolve_ssh_host("x").error(), "SSH接続先、ユーザー名、またはポート番号が不正です");
  config("Host x\n  ProxyJump j:0\n");
  EXPECT_EQ(resolve_ssh_host("x").error(), "SSH接続先、ユーザー名、またはポート番号が不正です");
  // An error while resolving a jump host ends the whole resolution.
  config("Host x\n  ProxyJump j\nHost j\n  Port nope\n");
  EXPECT_EQ(resolve_ssh_host("x").error(), fmt::format("SSHポート番号が不正です: {}:4: nope", canonical("config")));
}

TEST_F(ResolveSshHostTest, ForwardErrorsCarryTheValue) {
  // Forward errors carry the value but no file and line, since the forward parsers take no
  // location. The value has also lost its outer quotes by then, as the RemoteForward case shows.
  config("LocalForward 8080 db\n");
  EXPECT_EQ(resolve_ssh_host("x").error(), "host:port指定が不正です: 8080 db");
  config("RemoteForward \"8080:[::1]:80\"\n");
  EXPECT_EQ(resolve_ssh_host("x").error(), "Forward指定が不正です: 8080:[::1]:80");
  config("DynamicForward 1080 extra\n");
  // Here the extra word is caught by the check for one-word values, before the forward parser
  // runs, so the message is the general one and has a location.
  EXPECT_EQ(resolve_ssh_host("x").error(), fmt::format("dynamicforwardの値が不正です: {}:1: 1080 extra", canonical("config")));
}

// The file changes between two calls in the same process, and the second call has to see the new
// port. A cache across calls would break this.
TEST_F(ResolveSshHostTest, EveryCallReadsTheFilesAgain) {
  config("Port 2001\n");
  EXPECT_EQ(resolve_ok("x").port, 2001);
  config("Port 2002\n");
  EXPECT_EQ(resolve_ok("x").port, 2002);
}

TEST_F(ResolveSshHostTest, ResolveAliasTakesItsOwnPathsAndUser) {
  const auto other = dir_.path() / "elsewhere.conf";
  std::ofstream(other) << "HostName h\n";
  // The chain belongs to the caller. It has to be empty again after the call, or names left in it
  // could look like a cycle to the next one.
  JumpChain chain;
  // Config path, home and user are arguments here, so HOME and USER have no say: the user is zoe
  // and not ann. The home does not exist, which means no default keys and is not an error.
  const auto r = resolve_alias("x", other, "/nonexistent-home", "zoe", chain);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->host, "h");
  EXPECT_EQ(r->user, "zoe");
  EXPECT_TRUE(r->identity_files.empty());
  EXPECT_TRUE(chain.empty());
}

}  // namespace
}  // namespace bq::connection_backend
