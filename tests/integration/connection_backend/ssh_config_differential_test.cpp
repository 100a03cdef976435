// The built-in resolver against OpenSSH's own reading of the same config trees (`ssh -G`).
//
// Where the two deliberately differ, the difference is named here and applied to OpenSSH's answer
// before the comparison, so every other field must match exactly:
//   DefaultIdentities   without IdentityFile, ssh lists all of its default key names whether they
//                       exist or not; we list only the existing id_ed25519, id_ecdsa, id_rsa.
//   IdentityNone        "IdentityFile none" drops every identity listed before it; ssh skips only
//                       the "none" entry itself.
//   KnownHostsDefault   without UserKnownHostsFile the list is empty (host-key checking then uses
//                       its own default); ssh prints its two default files.
//   ForwardBind         a forward written as a port alone binds 127.0.0.1 (local, dynamic) or
//                       localhost (remote), and "*" means 0.0.0.0; ssh leaves the address unset and
//                       lets "*" bind every address family.
//   MethodCase          PreferredAuthentications names are lowercased; without the keyword the
//                       list is publickey, keyboard-interactive, password.
//   OneWordForward      "LocalForward 8080:db:80" (one word) is accepted; ssh wants two words.
//   HostNameTokens      a token that HostName does not take (%d, %p) stays as written; ssh refuses
//                       the file.
//   SpaceInAlias        an alias with a space resolves; ssh refuses such a host name.
//   QuotedForwardWords  a forward value loses its outer quotes before it is split into words, so
//                       LocalForward "8080" "db:80" becomes one word and is refused; ssh reads two.
//   MatchRefused        Match is refused wherever it stands; ssh evaluates it.
//   ProxyCommandRefused a ProxyCommand other than "none" is refused; the resolver never runs one.
//   QuotedProxyJump     ProxyJump "a,b" loses its quotes like any value; ssh keeps them in the names.
//   ProxyCommandComment "ProxyCommand none # why" is none; ssh keeps the comment in the command.
//   UnclosedQuote       an unclosed quote runs to the end of the line; ssh refuses the file.
//   ValueMissing        a known keyword without a value, or a one-word keyword with more words, is
//                       refused where it applies; ssh refuses it in blocks for other aliases too.
//   SocketForwardRefused a forward naming a Unix socket (a word with "/") is refused as not supported
//                       by the built-in client; ssh forwards the socket.
//   RemoteDynamicRefused a RemoteForward of a listen address alone is refused as not supported by the
//                       built-in client; ssh answers the server's port as a SOCKS proxy.
//   NotUtf8Refused      a line that applies and holds a byte that is not UTF-8 is refused, naming
//                       it; ssh takes its bytes. Such bytes anywhere else change nothing, as for ssh.
//
// Everything else about reading a line is ssh's: the keyword ends at the first blank or one "=",
// "#" starts a comment only at a word's start, words part at blanks and tabs only, single and
// double quotes group a word and vanish, a backslash escapes a quote, a backslash or a blank, and
// yes/no options take true and false.
#include <gtest/gtest.h>
#include <netdb.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <fstream>
#include <functional>

#include <fmt/format.h>
#include <sstream>

#include "connection_backend/ssh_config/option_values.hpp"
#include "connection_backend/ssh_config/resolve_ssh_host.hpp"
#include "support/rerun_test.hpp"
#include "support/ssh_g_oracle.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

namespace fs = std::filesystem;
constexpr const char* kUser = "difftester";

// Our record's fields, as OpenSSH's answer says they should be.
struct Expected {
  std::string alias, host, user, port;
  std::vector<std::string> identity_files, known_hosts, methods;
  std::vector<ForwardSpec> local_forwards, remote_forwards;
  std::vector<DynamicForwardSpec> dynamic_forwards;
  bool identities_only = false, forward_agent = false, exit_on_forward_failure = false, password = true, pubkey = true, kbd = true;
  StrictHostKeyChecking strict = StrictHostKeyChecking::Ask;
  std::optional<std::uint64_t> connect_timeout;
  std::uint64_t alive_interval = 0, alive_count = 0;
};
using Differences = std::function<void(const std::string& alias, Expected& target, std::vector<Expected>& chain)>;

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The listen side as ssh prints it: "port" or "[host]:port".
HostPort openssh_endpoint(const std::string& text, std::string_view unset_bind) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return {std::string(unset_bind), static_cast<std::uint16_t>(std::stoi(text))};
  auto host = text.substr(0, colon);
  if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
  if (host == "*") host = "0.0.0.0";  // ForwardBind
  return {host, static_cast<std::uint16_t>(std::stoi(text.substr(colon + 1)))};
}

std::vector<ForwardSpec> openssh_forwards(const std::vector<std::string>& lines, std::string_view unset_bind) {
  std::vector<ForwardSpec> out;
  for (const auto& line : lines) {
    const auto parts = words(line);
    const auto listen = openssh_endpoint(parts.at(0), unset_bind);
    const auto target = openssh_endpoint(parts.at(1), "");
    out.push_back({listen.host, listen.port, target.host, target.port});
  }
  return out;
}

std::string local_host_name() {
  std::array<char, HOST_NAME_MAX + 1> name{};
  ::gethostname(name.data(), name.size() - 1);
  return name.data();
}

// %C: the hex SHA-1 of local host, host, port and user.
std::string connection_hash(const Expected& e) {
  const auto text = local_host_name() + e.host + e.port + e.user;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha1(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// The same expansion ssh applies when it loads an IdentityFile (ssh -G prints it unexpanded): the
// tilde, then %-tokens and ${VAR} from ssh's environment (the oracle's HOME and USER).
std::string openssh_identity_path(const std::string& raw, const Expected& e, const std::string& key_alias,
                                  const fs::path& home) {
  std::string text = raw.starts_with("~/") ? home.string() + raw.substr(1) : raw;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "${") == 0) {
      const auto close = text.find('}', i);
      const auto name = text.substr(i + 2, close - i - 2);
      out += name == "HOME" ? home.string() : name == "USER" ? std::string(kUser) : "<unset " + name + ">";
      i = close;
      continue;
    }
    if (text[i] != '%' || i + 1 == text.size()) { out += text[i]; continue; }
    switch (const char t = text[++i]) {
      case 'd': out += home.string(); break;
      case 'h': out += e.host; break;
      case 'n': out += e.alias; break;
      case 'p': out += e.port; break;
      case 'r': out += e.user; break;
      case 'u': out += kUser; break;
      case 'i': out += std::to_string(::getuid()); break;
      case 'k': out += key_alias; break;
      case 'l': out += local_host_name(); break;
      case 'L': out += local_host_name().substr(0, local_host_name().find('.')); break;
      case 'C': out += connection_hash(e); break;
      case '%': out += '%'; break;
      default: out += '%'; out += t;
    }
  }
  return out;
}

Expected from_openssh(const std::string& alias, const test::SshGOutput& g, const fs::path& home) {
  Expected e;
  e.alias = alias;
  e.host = g.value("hostname");
  e.user = g.value("user");
  e.port = g.value("port");
  auto ids = g.values("identityfile");
  const std::vector<std::string> defaults = {"~/.ssh/id_rsa", "~/.ssh/id_ecdsa", "~/.ssh/id_ecdsa_sk", "~/.ssh/id_ed25519",
                                             "~/.ssh/id_ed25519_sk", "~/.ssh/id_xmss", "~/.ssh/id_dsa"};
  if (ids == defaults) {  // DefaultIdentities
    ids.clear();
    for (const char* name : {"~/.ssh/id_ed25519", "~/.ssh/id_ecdsa", "~/.ssh/id_rsa"}) {
      if (fs::is_regular_file(home / ".ssh" / (name + 7))) ids.push_back(name);
    }
  }
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {  // IdentityNone
    if (lower(*it) == "none") { ids.erase(ids.begin(), it.base()); break; }
  }
  const auto key_alias = g.value("hostkeyalias").empty() ? alias : g.value("hostkeyalias");
  for (const auto& id : ids) e.identity_files.push_back(openssh_identity_path(id, e, key_alias, home));
  e.known_hosts = words(g.value("userknownhostsfile"));
  if (e.known_hosts == std::vector<std::string>{(home / ".ssh/known_hosts").string(), (home / ".ssh/known_hosts2").string()}) {
    e.known_hosts.clear();  // KnownHostsDefault
  }
  e.local_forwards = openssh_forwards(g.values("localforward"), "127.0.0.1");
  e.remote_forwards = openssh_forwards(g.values("remoteforward"), "localhost");
  for (const auto& line : g.values("dynamicforward")) {
    const auto listen = openssh_endpoint(line, "127.0.0.1");
    e.dynamic_forwards.push_back({listen.host, listen.port});
  }
  const auto methods = g.value("preferredauthentications");  // MethodCase
  if (methods.empty()) e.methods = {"publickey", "keyboard-interactive", "password"};
  std::istringstream method_list(methods);
  for (std::string m; std::getline(method_list, m, ',');) e.methods.push_back(lower(m));
  const auto yes = [&](const char* k) { return g.value(k) == "yes" || g.value(k) == "true"; };
  e.identities_only = yes("identitiesonly");
  e.forward_agent = yes("forwardagent");
  e.exit_on_forward_failure = yes("exitonforwardfailure");
  e.password = yes("passwordauthentication");
  e.pubkey = yes("pubkeyauthentication");
  e.kbd = yes("kbdinteractiveauthentication");
  const auto strict = g.value("stricthostkeychecking");
  e.strict = strict == "true" ? StrictHostKeyChecking::Yes : strict == "false" ? StrictHostKeyChecking::No
           : strict == "accept-new" ? StrictHostKeyChecking::AcceptNew : StrictHostKeyChecking::Ask;
  if (g.value("connecttimeout") != "none") e.connect_timeout = std::stoull(g.value("connecttimeout"));
  e.alive_interval = std::stoull(g.value("serveraliveinterval"));
  e.alive_count = std::stoull(g.value("serveralivecountmax"));
  return e;
}

std::vector<std::string> strings(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.string());
  return out;
}

void expect_same(const ResolvedSshHost& ours, const Expected& e) {
  SCOPED_TRACE("host " + e.alias);
  EXPECT_EQ(ours.alias, e.alias);
  EXPECT_EQ(ours.host, e.host);
  EXPECT_EQ(ours.user, e.user);
  EXPECT_EQ(std::to_string(ours.port), e.port);
  EXPECT_EQ(strings(ours.identity_files), e.identity_files);
  EXPECT_EQ(strings(ours.user_known_hosts_files), e.known_hosts);
  EXPECT_EQ(ours.local_forwards, e.local_forwards);
  EXPECT_EQ(ours.remote_forwards, e.remote_forwards);
  EXPECT_EQ(ours.dynamic_forwards, e.dynamic_forwards);
  EXPECT_EQ(ours.preferred_authentications, e.methods);
  EXPECT_EQ(ours.identities_only, e.identities_only);
  EXPECT_EQ(ours.forward_agent, e.forward_agent);
  EXPECT_EQ(ours.exit_on_forward_failure, e.exit_on_forward_failure);
  EXPECT_EQ(ours.password_authentication, e.password);
  EXPECT_EQ(ours.pubkey_authentication, e.pubkey);
  EXPECT_EQ(ours.kbd_interactive_authentication, e.kbd);
  EXPECT_EQ(ours.strict_host_key_checking, e.strict);
  EXPECT_EQ(ours.connect_timeout, e.connect_timeout);
  EXPECT_EQ(ours.server_alive_interval, e.alive_interval);
  EXPECT_EQ(ours.server_alive_count_max, e.alive_count);
}

using Files = std::vector<std::pair<std::string, std::string>>;  // path under the home, text ("{home}" replaced)

class SshConfigDifferential : public ::testing::Test {
protected:
  void write_tree(const Files& files) {
    fs::create_directories(home_ / ".ssh");
    for (auto [path, text] : files) {
      for (std::size_t at; (at = text.find("{home}")) != std::string::npos;) text.replace(at, 6, home_.string());
      fs::create_directories((home_ / path).parent_path());
      std::ofstream(home_ / path, std::ios::binary) << text;
    }
  }

  void check_alias(const std::string& alias, const Differences& differences) {
    SCOPED_TRACE("alias " + alias);
    const auto route = oracle_.route(alias);
    ASSERT_FALSE(route.empty()) << "ssh -G failed: " << oracle_.run({alias}).errors;
    std::vector<Expected> chain;
    for (const auto& hop : route) chain.push_back(from_openssh(hop.alias, hop.output, home_));
    Expected target = chain.back();
    chain.pop_back();
    if (differences) differences(alias, target, chain);

    const auto ours = resolve_ssh_host(alias);
    ASSERT_TRUE(ours.has_value()) << ours.error();
    expect_same(*ours, target);
    ASSERT_EQ(ours->proxy_jump.size(), chain.size());
    for (std::size_t i = 0; i < chain.size(); ++i) {
      EXPECT_TRUE(ours->proxy_jump[i].proxy_jump.empty());
      expect_same(ours->proxy_jump[i], chain[i]);
    }
  }

  test::TempDir dir_;
  fs::path home_ = dir_.path() / "home";
  test::ScopedEnv home_env_{"HOME", home_.c_str()};
  test::ScopedEnv user_env_{"USER", kUser};
  test::SshGOracle oracle_{home_, kUser, home_ / ".ssh" / "config"};
};

TEST_F(SshConfigDifferential, OracleSeesTheScratchHome) {
  write_tree({{".ssh/config", "Host probe\n  IdentityFile %d/k\n"}});
  const auto g = oracle_.run({"probe"});
  ASSERT_TRUE(g.ok()) << g.errors;
  // Without nss_wrapper ssh would take the real account's home and name (scripts/install-deps).
  ASSERT_EQ(g.value("user"), kUser) << "libnss-wrapper is missing or not effective";
  EXPECT_EQ(g.value("userknownhostsfile"), (home_ / ".ssh/known_hosts").string() + " " + (home_ / ".ssh/known_hosts2").string());
}

void expect_chain_hosts(const std::vector<Expected>& chain, const std::vector<std::string>& hosts) {
  std::vector<std::string> got;
  for (const auto& hop : chain) got.push_back(hop.alias);
  EXPECT_EQ(got, hosts);
}

TEST_F(SshConfigDifferential, HostStarDefaultsAfterSpecificHosts) {
  write_tree({{".ssh/config",
               "Host web\n  HostName web.example.com\n  User deploy\n  Port 2222\n  IdentityFile ~/.ssh/web_key\n"
               "  StrictHostKeyChecking accept-new\n  ConnectTimeout 7\n"
               "Host db*\n  User dbadmin\n  IdentitiesOnly yes\n  PreferredAuthentications publickey,password\n"
               "Host *\n  User fallback\n  Port 2200\n  IdentityFile ~/.ssh/common\n  ServerAliveInterval 15\n"
               "  ServerAliveCountMax 4\n  ForwardAgent yes\n  PasswordAuthentication no\n"
               "  KbdInteractiveAuthentication no\n  PubkeyAuthentication no\n  StrictHostKeyChecking no\n"}});
  for (const char* alias : {"web", "db1", "other"}) check_alias(alias, {});
}

TEST_F(SshConfigDifferential, NegatedPatterns) {
  write_tree({{".ssh/config",
               "Host * !bastion !*.local\n  ProxyJump bastion\n"
               "Host bastion\n  HostName bastion.example.net\n  User jumper\n"
               "Host !internal-* *.corp\n  Port 2022\n"
               "Host !nothing\n  User never\n"
               "Host ?pp.local\n  User local-user\n"}});
  for (const char* alias : {"app.corp", "internal-x.corp", "bastion", "app.local"}) check_alias(alias, {});
}

TEST_F(SshConfigDifferential, IncludesWithGlobsAndRelativePaths) {
  write_tree({{".ssh/config",
               "Include conf.d/*.conf\n"
               "Host web\n  Include ~/.ssh/hosts/web-*\n  User from-main\n"
               "Host *\n  Include {home}/abs.conf\n"},
              {".ssh/conf.d/10-first.conf", "Host web\n  Port 2010\nHost db\n  HostName db.internal\n"},
              {".ssh/conf.d/20-second.conf", "Host web\n  Port 2020\n  IdentityFile ~/.ssh/from-second\n"},
              {".ssh/conf.d/ignored.txt", "Host *\n  User ignored\n"},
              {".ssh/conf.d/.hidden.conf", "Host *\n  User hidden\n"},
              {".ssh/hosts/web-a", "HostName web-a.example\nInclude hosts/nested/*\n"},
              {".ssh/hosts/nested/n1", "IdentityFile ~/.ssh/nested-key\n"},
              {"abs.conf", "User from-abs\nServerAliveInterval 9\n"}});
  for (const char* alias : {"web", "db", "none-match"}) check_alias(alias, {});
}

TEST_F(SshConfigDifferential, QuotedValuesAndEqualsSyntax) {
  write_tree({{".ssh/config",
               "Host \"quoted\" other\n  HostName \"quoted.example\"\n  User=\"bob\"\n  PORT = 2201\n"
               "  IdentityFile \"~/.ssh/key with space\"\n  UserKnownHostsFile \"~/.ssh/kh one\" ~/.ssh/kh2 # comment\n"
               "  LocalForward 8080 \"db:80\"\n"}});
  // ssh prints the known-hosts words joined by blanks, so a blank inside one cannot be compared.
  check_alias("quoted", [](const std::string&, Expected& target, std::vector<Expected>&) {
    target.known_hosts = {target.known_hosts.at(0) + " " + target.known_hosts.at(1), target.known_hosts.at(2)};
  });
}

// ssh reads a line as a C string, so a NUL byte ends it: the rest of a value or comment counts for
// nothing, and every host of the file is still read.
TEST_F(SshConfigDifferential, NulBytesEndTheirLine) {
  using namespace std::string_literals;
  write_tree({{".ssh/config", "# com\0ment\nHost a1\n  HostName a1.ex\0ample\n  User au\n"
                              "Host b1 b2\0 b3\n  Port 2201\0 9\n  HostName b.example\n\0"s}});
  for (const char* alias : {"a1", "b1", "b2", "b3"}) check_alias(alias, {});
}

// ssh ends lines only at line feeds, and a carriage return inside a line is part of its word: a
// Host line of a file saved with CR line ends matches none of the names written there.
TEST_F(SshConfigDifferential, CarriageReturnsInsideALine) {
  write_tree({{".ssh/config", "Host c1\rzz\n  User cu\nHost c2\r  User c2u\r  Port 2202\r\n"
                              "Host c3\r\n  User c3u\r\n"}});
  for (const char* alias : {"c1", "zz", "c2", "c3"}) check_alias(alias, {});
}

TEST_F(SshConfigDifferential, PercentTokens) {
  write_tree({{".ssh/config",
               "Host tok\n  HostName %h.internal\n  User tokuser\n  Port 2201\n"
               "  IdentityFile ~/.ssh/%h_%r_%p\n  IdentityFile %d/.ssh/%n-%u\n  IdentityFile ~/.ssh/100%%\n"
               "  UserKnownHostsFile %d/.ssh/kh_%h_%p ~/.ssh/kh_%r_%u\n"}});
  check_alias("tok", [this](const std::string&, Expected& target, std::vector<Expected>&) {
    EXPECT_EQ(target.known_hosts.at(1), (home_ / ".ssh/kh_tokuser_").string() + kUser);
    EXPECT_EQ(target.identity_files.at(1), (home_ / ".ssh/tok-").string() + kUser);
  });
}

// Every token the path keywords take, with ssh's letter case: the host name lowercased, %n as
// asked for, %k the lowercased HostKeyAlias. ssh -G expands UserKnownHostsFile itself, so the same
// text there shows what ssh makes of each identity path.
TEST_F(SshConfigDifferential, EveryPathTokenWithItsCase) {
  const std::string all = "%C-%d-%h-%i-%k-%L-%l-%n-%p-%r-%u";
  write_tree({{".ssh/config",
               "Host Mixed\n  HostName Web.Example\n  User Ops\n  Port 2202\n"
               "  IdentityFile ~/.ssh/id-" + all + "\n  UserKnownHostsFile ~/.ssh/kh-" + all + "\n"
               "Host aliased\n  HostKeyAlias Key.Alias\n  IdentityFile ~/.ssh/id-%k-%h\n"
               "  UserKnownHostsFile ~/.ssh/kh-%k-%h\n"
               "Host upper\n  HostName %h.Corp\n"}});
  for (const char* alias : {"Mixed", "aliased", "upper"}) {
    check_alias(alias, [](const std::string&, Expected& target, std::vector<Expected>&) {
      for (auto& id : target.identity_files) {
        auto from_ssh = target.known_hosts.empty() ? id : target.known_hosts.front();
        if (const auto at = from_ssh.rfind("/kh-"); at != std::string::npos) from_ssh.replace(at, 4, "/id-");
        EXPECT_EQ(id, from_ssh);
      }
    });
  }
  EXPECT_EQ(resolve_ssh_host("upper").value().host, "upper.corp");
}

TEST_F(SshConfigDifferential, ProxyJumpChains) {
  write_tree({{".ssh/config",
               "Host target\n  HostName 10.1.2.3\n  ProxyJump jumpuser@hop1:2222,hop2\n"
               "Host hop1\n  HostName hop1.example\n  ProxyJump hop0\n  User hop1-config-user\n"
               "Host hop2\n  HostName hop2.example\n  User hop2user\n  Port 2022\n"
               "Host hop0\n  HostName hop0.example\n  IdentityFile ~/.ssh/hop0\n"
               "Host v6\n  ProxyJump admin@[fe80::1]:2200\n"
               "Host tokjump\n  HostName tj.example\n  Port 2300\n  ProxyJump %r@gw-%h.%p\n"}});
  check_alias("target", [](const std::string&, Expected&, std::vector<Expected>& chain) {
    expect_chain_hosts(chain, {"hop0", "hop1", "hop2"});
  });
  check_alias("v6", {});
  check_alias("tokjump", {});
}

// ssh reaches the last entry of a list with -J and the entries before it, which overrides that
// entry's own ProxyJump; the first entry is reached with its own.
TEST_F(SshConfigDifferential, ListedJumpHostsOwnJumpsOnlyForTheFirst) {
  write_tree({{".ssh/config", "Host t\n  ProxyJump first,second\nHost second\n  ProxyJump third\n  Port 2002\n"
                              "Host third\n  User third-user\n"
                              "Host u\n  ProxyJump ops@j1:2201,j2\nHost j1\n  ProxyJump j0\nHost j2\n  ProxyJump j3\n"
                              "Host j3\n  ProxyJump j3-loop\nHost j3-loop\n  ProxyJump j3\n"}});
  check_alias("t", [](const std::string&, Expected&, std::vector<Expected>& chain) {
    expect_chain_hosts(chain, {"first", "second"});
  });
  check_alias("u", [](const std::string&, Expected&, std::vector<Expected>& chain) {
    expect_chain_hosts(chain, {"j0", "j1", "j2"});
  });
}

TEST_F(SshConfigDifferential, Forwards) {
  write_tree({{".ssh/config",
               "Host fwd\n  LocalForward 8080 db.internal:80\n  LocalForward 127.0.0.1:8443 web:443\n"
               "  LocalForward *:9090 [::1]:90\n  LocalForward [::1]:7070 svc:70\n"
               "  RemoteForward 9000 localhost:22\n  RemoteForward 0.0.0.0:9001 app:8080\n"
               "  DynamicForward 1080\n  DynamicForward 127.0.0.1:1081\n  DynamicForward *:1082\n"
               "Host *\n  LocalForward 8081 late:81\n"}});
  check_alias("fwd", {});
}

TEST_F(SshConfigDifferential, SeveralIdentityFiles) {
  write_tree({{".ssh/config",
               "Host ids\n  IdentityFile ~/.ssh/a\n  IdentityFile keys/relative\n  IdentityFile /abs/c\n"
               "Host none-after\n  IdentityFile ~/.ssh/a\n  IdentityFile none\n  IdentityFile ~/.ssh/b\n"
               "Host only-none\n  IdentityFile none\n"
               "Host repeat\n  IdentityFile ~/.ssh/a\n  IdentityFile ~/.ssh/b\n  IdentityFile ~/.ssh/a\n"
               "Host *\n  User u\n"},
              {".ssh/id_ed25519", "key"},
              {".ssh/id_rsa", "key"}});
  for (const char* alias : {"ids", "none-after", "only-none", "defaults"}) check_alias(alias, {});
  check_alias("repeat", [](const std::string&, Expected& target, std::vector<Expected>&) {
    ASSERT_EQ(target.identity_files.size(), 2U);  // ssh keeps the first of the same path only
  });
}

// CanonicalizeHostname looks names up, so both sides read one hosts file through nss_wrapper: ssh as
// the oracle starts it, and this test's own resolver in a run of this test under the wrapper.
constexpr const char* kHostsFileVariable = "BQ_DIFF_HOSTS_FILE";

TEST_F(SshConfigDifferential, CanonicalizedNamesReadTheConfigAgain) {
  const char* hosts = std::getenv(kHostsFileVariable);
  if (hosts == nullptr) {
    const auto hosts_file = dir_.path() / "hosts";
    const auto marker = dir_.path() / "ran";
    std::ofstream(hosts_file) << "127.0.0.1 localhost\n::1 localhost\n127.0.0.1 web.corp.example\n"
                                 "127.0.0.1 db.corp.example\n";
    // This one test again in a child process, with nss_wrapper preloaded.
    const auto run = test::rerun_this_test({"env", "LD_PRELOAD=libnss_wrapper.so", "NSS_WRAPPER_HOSTS=" + hosts_file.string(),
                                            std::string(kHostsFileVariable) + "=" + hosts_file.string(),
                                            "BQ_DIFF_RAN_MARKER=" + marker.string()});
    EXPECT_TRUE(run.passed) << "the run under nss_wrapper failed:\n" << run.output;
    EXPECT_TRUE(fs::exists(marker)) << "the run under nss_wrapper did not reach its end";
    return;
  }
  addrinfo* found = nullptr;
  ASSERT_EQ(::getaddrinfo("web.corp.example.", nullptr, nullptr, &found), 0) << "nss_wrapper's hosts file is not in effect";
  ::freeaddrinfo(found);
  oracle_.use_hosts_file(hosts);
  write_tree({{".ssh/config",
               "CanonicalizeHostname yes\nCanonicalDomains nope.example corp.example\n"
               "Host web\n  User wuser\n"
               "Host db\n  HostName DB\n"
               "Host viajump\n  HostName web\n  ProxyJump bastion\n"
               "Host twojumps\n  ProxyJump web,db\n"
               "Host bastion\n  HostName bastion.example\n"
               "Host *.corp.example\n  User cuser\n  Port 2022\n  HostName not-used\n  IdentityFile ~/.ssh/%h-%n\n"
               "  LocalForward 8080 a:80\n"
               "Host *\n  IdentityFile ~/.ssh/common\n  LocalForward 8080 a:80\n"}});
  for (const char* alias : {"web", "Web", "db", "other", "viajump", "twojumps", "web.corp.example", "web.corp.example."}) {
    check_alias(alias, {});
  }
  EXPECT_EQ(resolve_ssh_host("web").value().host, "web.corp.example");
  write_tree({{".ssh/config", "CanonicalizeHostname always\nCanonicalizeFallbackLocal no\nCanonicalDomains corp.example\n"
                              "Host web\n  ProxyJump none\nHost *\n  ProxyJump web\n"}});
  check_alias("db", {});
  for (const char* missing : {"missing", "missing.", "web.nope.example."}) {
    SCOPED_TRACE(missing);
    EXPECT_FALSE(oracle_.run({missing}).ok());
    EXPECT_FALSE(resolve_ssh_host(missing).has_value());
  }
  std::ofstream(std::getenv("BQ_DIFF_RAN_MARKER")) << "ran";
}

// Lines that once read differently here than in ssh; every row must now agree without a named
// difference.
struct AgreementCase {
  const char* name;
  Files files;
  std::vector<std::string> aliases;
};

TEST_F(SshConfigDifferential, ReadsLinesAsSshDoes) {
  const AgreementCase cases[] = {
      {"ProxyCommand none keeps the jump host off a catch-all ProxyJump",
       {{".ssh/config", "Host bastion\n  HostName bastion.example\n  ProxyCommand none\n"
                        "Host late\n  ProxyJump bastion\n  ProxyCommand nc %h %p\n"
                        "Host *\n  ProxyJump bastion\n"}},
       {"bastion", "app", "late"}},
      {"Include reads its words in the order written, the matches of each sorted",
       {{".ssh/config", "Include b.conf a.conf d/*\n"},
        {".ssh/a.conf", "HostName from-a\nPort 2001\n"},
        {".ssh/b.conf", "HostName from-b\n"},
        {".ssh/d/2", "User two\n"},
        {".ssh/d/1", "User one\nIdentityFile ~/.ssh/from-d1\n"}},
       {"x"}},
      {"ProxyJump in the ssh:// form",
       {{".ssh/config", "Host t1\n  ProxyJump ssh://jim@jump.example:2200\n"
                        "Host t2\n  ProxyJump ssh://jump2.example:2201,ssh://amy%40corp@jump3.example/\n"
                        "Host jump3.example\n  Port 2003\n"}},
       {"t1", "t2"}},
      {"Host patterns match letter case exactly",
       {{".ssh/config", "Host Foo\n  User upper\nHost foo\n  User lower\nHost B* !Bad\n  Port 2002\n"}},
       {"foo", "Foo", "bar", "Bar", "Bad"}},
      {"${VAR} in IdentityFile and UserKnownHostsFile",
       {{".ssh/config", "Host envy\n  User u\n  IdentityFile ${HOME}/.ssh/env_key\n  IdentityFile ~/.ssh/${USER}_%r\n"
                        "  IdentityFile $HOME/literal\n  UserKnownHostsFile ${HOME}/kh_${USER} ~/.ssh/kh_%h\n"}},
       {"envy"}},
      {"backslash escapes",
       {{".ssh/config", "Host bs\n  User a\\\"b\n  IdentityFile ~/.ssh/my\\ key\n  IdentityFile \"~/.ssh/q\\\"uote\"\n"
                        "  IdentityFile ~/.ssh/back\\slash\n  IdentityFile '~/.ssh/s\\'q'\n"
                        "  IdentityFile ~/.ssh/two\\\\\n"}},
       {"bs"}},
      {"ClearAllForwardings",
       {{".ssh/config", "Host cf\n  LocalForward 8080 db:80\n  ClearAllForwardings yes\n  RemoteForward 9000 localhost:22\n"
                        "Host *\n  DynamicForward 1080\n  ClearAllForwardings no\n  LocalForward 8081 late:81\n"}},
       {"cf", "other"}},
      {"a port by its service name, times in ssh's units",
       {{".ssh/config", "Host x\n  Port ssh\n  ConnectTimeout 1m30s\n  ServerAliveInterval 1H\n"
                        "Host y\n  Port https\n  ConnectTimeout 2w1d1h1m1s\n  ServerAliveInterval 0\n"}},
       {"x", "y"}},
      {"the same IdentityFile in two blocks is tried once, in its first place",
       {{".ssh/config", "Host x\n  IdentityFile ~/.ssh/a\n  IdentityFile ~/.ssh/b\n"
                        "Host *\n  IdentityFile ~/.ssh/c\n  IdentityFile ~/.ssh/a\n  IdentityFile ~/.ssh/b\n"}},
       {"x", "y"}},
      {"ExitOnForwardFailure, first value wins",
       {{".ssh/config", "Host strict\n  ExitOnForwardFailure yes\nHost *\n  ExitOnForwardFailure no\n"}},
       {"strict", "loose"}},
      {"bytes that are not UTF-8 in a comment, a Host pattern and another host's block",
       {{".ssh/config", "# caf\xe9\nHost a\n  HostName ax\nHost caf\xe9 b\n  Port 2002\nHost other\n  User caf\xe9\n"}},
       {"a", "b"}},
      {"a no-break space is part of a word",
       {{".ssh/config", "Host a\xc2\xa0" "b c\n  User nb\n"}},
       {"a", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_ / ".ssh");
    write_tree(c.files);
    for (const auto& alias : c.aliases) check_alias(alias, {});
  }
}

TEST_F(SshConfigDifferential, EveryKeywordWithEqualsQuotesAndTrailingComment) {
  write_tree({{".ssh/config",
               "Host all # every keyword, each written with = and quotes\n"
               "  HostName = \"all.example\" # c\n"
               "  User='all-user' # c\n"
               "  Port=\"2201\" # c\n"
               "  IdentityFile = \"~/.ssh/my key\" # c\n"
               "  IdentityFile='~/.ssh/other key' #c\n"
               "  IdentitiesOnly='yes' # c\n"
               "  ProxyJump=jumper # c\n"  // QuotedProxyJump
               "  ProxyCommand=none\n"
               "  LocalForward = 8080 db:80 # c\n"
               "  RemoteForward=9000 'localhost:22' # c\n"
               "  DynamicForward = \"1080\" # c\n"
               "  ForwardAgent = \"yes\" # c\n"
               "  ConnectTimeout='7' # c\n"
               "  UserKnownHostsFile = \"~/.ssh/kh1\" '~/.ssh/kh2' # c\n"
               "  StrictHostKeyChecking=\"accept-new\" # c\n"
               "  PreferredAuthentications = 'publickey,password' # c\n"
               "  PasswordAuthentication=\"no\" # c\n"
               "  PubkeyAuthentication = 'no' # c\n"
               "  KbdInteractiveAuthentication=\"no\" # c\n"
               "  ServerAliveInterval = \"15\" # c\n"
               "  ServerAliveCountMax='4' # c\n"
               "Host=second # c\n"
               "  Include = \"inc/one two.conf\" 'inc/three.conf' # c\n"
               "  ChallengeResponseAuthentication = 'no' # c\n"
               "Host jumper\n"
               "  HostName=jump.example#1 # c\n"},
              {".ssh/inc/one two.conf", "User = \"from one\" # c\n"},
              {".ssh/inc/three.conf", "Port='2203' # c\n"}});
  check_alias("all", [](const std::string&, Expected&, std::vector<Expected>& chain) {
    expect_chain_hosts(chain, {"jumper"});
  });
  EXPECT_EQ(oracle_.run({"all"}).value("proxycommand"), "");  // ssh drops a ProxyCommand beside ProxyJump
  check_alias("second", {});
  const auto second = resolve_ssh_host("second");
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->user, "from one");
  EXPECT_FALSE(second->kbd_interactive_authentication);
}

TEST_F(SshConfigDifferential, EqualsCommentsQuotesAndTrueFalse) {
  write_tree({{".ssh/config",
               "Host=eq=1 web#1 # not-an-alias\n"
               "  User equser#0733\n"
               "  IdentityFile ~/.ssh/a=b\n"
               "  IdentityFile=~/.ssh/c=d\n"
               "  HostName #no value here, ssh refuses\n"
               "Host quoted\n"
               "  User 'bob'\n"
               "  IdentityFile '~/.ssh/single key'\n"
               "  IdentityFile \"~/.ssh/double key\"\n"
               "  IdentityFile ~/.ssh/it\"'\"s\n"
               "  HostName \"h\"'.example'\n"
               "Host truth\n"
               "  IdentitiesOnly true\n"
               "  ForwardAgent TRUE\n"
               "  PasswordAuthentication false\n"
               "  PubkeyAuthentication False\n"
               "  KbdInteractiveAuthentication true\n"
               "  StrictHostKeyChecking true\n"
               "Host falsity\n"
               "  StrictHostKeyChecking=false\n"
               "  ForwardAgent false\n"
               "Host * # all\n"
               "  User fallback # c\n"}});
  // ssh refuses the whole file for "HostName" without a value; so do we, in the block it applies to.
  EXPECT_FALSE(oracle_.run({"eq=1"}).ok());
  EXPECT_FALSE(resolve_ssh_host("eq=1").has_value());
  write_tree({{".ssh/config", "Host=eq=1 web#1 # not-an-alias\n"
                              "  User equser#0733\n  IdentityFile ~/.ssh/a=b\n  IdentityFile=~/.ssh/c=d\n"
                              "Host quoted\n  User 'bob'\n  IdentityFile '~/.ssh/single key'\n"
                              "  IdentityFile \"~/.ssh/double key\"\n  IdentityFile ~/.ssh/it\"'\"s\n"
                              "  HostName \"h\"'.example'\n"
                              "Host truth\n  IdentitiesOnly true\n  ForwardAgent TRUE\n  PasswordAuthentication false\n"
                              "  PubkeyAuthentication False\n  KbdInteractiveAuthentication true\n"
                              "  StrictHostKeyChecking true\n"
                              "Host falsity\n  StrictHostKeyChecking=false\n  ForwardAgent false\n"
                              "Host * # all\n  User fallback # c\n"}});
  for (const char* alias : {"eq=1", "web#1", "not-an-alias", "#", "quoted", "truth", "falsity"}) check_alias(alias, {});
  EXPECT_EQ(resolve_ssh_host("web#1").value().user, "equser#0733");
  EXPECT_EQ(resolve_ssh_host("not-an-alias").value().user, "fallback");
  EXPECT_EQ(strings(resolve_ssh_host("quoted").value().identity_files).at(2), (home_ / ".ssh/it's").string());
}

// The spellings of times and of yes/no that ssh takes, each in a block of its own; "none" leaves a
// time unset, so a later block still sets it.
TEST_F(SshConfigDifferential, TimeWordsAndYesNoSpellings) {
  write_tree({{".ssh/config",
               "Host untimed\n  ConnectTimeout none\n  ServerAliveInterval none\n"
               "Host later-timed\n  ConnectTimeout none\n  ServerAliveInterval none\n"
               "Host later-timed\n  ConnectTimeout 7\n  ServerAliveInterval 9\n"
               "Host zero-timed\n  ConnectTimeout 0\n  ServerAliveInterval 0\n"
               "Host units\n  ConnectTimeout 1m30s\n  ServerAliveInterval 2H\n  ServerAliveCountMax +4\n"
               "Host signed\n  ConnectTimeout +5\n  ServerAliveInterval 1w\n"
               "Host capitals\n  IdentitiesOnly YES\n  ForwardAgent Yes\n  ExitOnForwardFailure TRUE\n"
               "  PasswordAuthentication NO\n  PubkeyAuthentication FALSE\n  ClearAllForwardings False\n"
               "Host lower\n  IdentitiesOnly no\n  ForwardAgent false\n  ExitOnForwardFailure yes\n"
               "  KbdInteractiveAuthentication no\n"}});
  for (const char* alias : {"untimed", "later-timed", "zero-timed", "units", "signed", "capitals", "lower"}) {
    check_alias(alias, {});
  }
  EXPECT_FALSE(resolve_ssh_host("untimed").value().connect_timeout.has_value());
  EXPECT_EQ(resolve_ssh_host("later-timed").value().connect_timeout, 7u);
}

// Each case is its own config file: ssh checks some values even in blocks for other hosts.
struct RefusalCase { const char* name; const char* config; bool ssh_accepts, we_accept; };

TEST_F(SshConfigDifferential, Refusals) {
  const RefusalCase cases[] = {
      {"bad port", "Host x\n  Port abc\n", false, false},
      {"bad yes/no", "Host x\n  IdentitiesOnly maybe\n", false, false},
      {"bad policy", "Host x\n  StrictHostKeyChecking sometimes\n", false, false},
      {"bad number", "Host x\n  ConnectTimeout 1.5\n", false, false},
      {"none in capitals", "Host x\n  ConnectTimeout NONE\n", false, false},
      {"negative time", "Host x\n  ServerAliveInterval -1\n", false, false},
      {"time in hex", "Host x\n  ConnectTimeout 0x10\n", false, false},
      {"none as a count", "Host x\n  ServerAliveCountMax none\n", false, false},
      {"yes/no as on", "Host x\n  IdentitiesOnly on\n", false, false},
      {"yes/no as 1", "Host x\n  ExitOnForwardFailure 1\n", false, false},
      {"socket remote forward", "Host x\n  RemoteForward /home/%r/.ssh/reverse-%u@%L localhost:22\n", true, false},
      {"socket local forward", "Host x\n  LocalForward 8080 /run/app.sock\n", true, false},  // SocketForwardRefused
      {"extra words", "Host x\n  User bob extra\n", false, false},
      {"extra words in a block for another host", "Host y\n  User bob extra\n", false, true},  // ValueMissing
      {"method list with blanks", "Host x\n  PreferredAuthentications a , b\n", false, false},
      {"forward without port", "Host x\n  LocalForward 8080 db\n", false, false},
      {"dynamic forward with two words", "Host x\n  DynamicForward 1080 extra\n", false, false},
      {"jump port", "Host x\n  ProxyJump host:abc\n", false, false},
      {"jump with empty user", "Host x\n  ProxyJump @j\n", false, false},
      {"jump to port 0", "Host x\n  ProxyJump j:0\n", false, false},
      {"one-word forward", "Host x\n  LocalForward 8080:db:80\n", false, true},          // OneWordForward
      {"tokens in HostName", "Host x\n  HostName %d-%p\n", false, true},                // HostNameTokens
      {"proxy command", "Host x\n  ProxyCommand nc %h %p\n", true, false},              // ProxyCommandRefused
      {"quoted forward words", "Host x\n  LocalForward \"8080\" \"db:80\"\n", true, false},  // QuotedForwardWords
      {"match", "Host x\n  User m\nMatch host x\n  Port 2\n", true, false},              // MatchRefused
      {"match in another block", "Host y\nMatch host y\n  Port 2\n", true, false},       // MatchRefused
      {"match with =", "Host x\n  User u\nMatch host=foo\n  User m\n", true, false},    // MatchRefused
      {"match exec with =", "Match exec \"test a = b\"\n", true, false},                 // MatchRefused
      {"proxy command with =", "Host x\n  ProxyCommand sh -c \"nc h portNumber=%p\"\n", true, false},
      {"proxy command x=y", "ProxyCommand=nc x=y\n", true, false},                     // ProxyCommandRefused
      {"proxy command none", "ProxyCommand=none\n", true, true},
      {"value missing", "Host x\n  Port\n", false, false},
      {"value only a comment", "Host x\n  User #nobody\n", false, false},
      {"empty host", "Host\n  User u\n", false, false},
      {"empty host after the block", "Host x\n  User u\nHost\n", false, false},
      {"unclosed quote", "Host x\n  User \"bob\n", false, true},                      // UnclosedQuote
      {"byte-order mark", "\xEF\xBB\xBFHost y\n  User bom\n", false, false},
      {"unset variable", "Host x\n  UserKnownHostsFile ${BQ_DIFF_SURELY_UNSET}/kh\n", false, false},
      {"variable without its brace", "Host x\n  UserKnownHostsFile ${HOME/kh\n", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_tree({{".ssh/config", c.config}});
    EXPECT_EQ(oracle_.run({"x"}).ok(), c.ssh_accepts);
    const auto ours = resolve_ssh_host("x");
    EXPECT_EQ(ours.has_value(), c.we_accept) << (ours ? "" : ours.error());
  }
  write_tree({{".ssh/config", "Host \"my host\"\n  User spaced\n"}});  // SpaceInAlias
  EXPECT_FALSE(oracle_.run({"my host"}).ok());
  EXPECT_EQ(resolve_ssh_host("my host").value().user, "spaced");
}

// RemoteForward in the forms ssh reads, and a few it refuses: whatever ssh reads is either carried
// out (the same forward as ssh's) or refused as one the built-in client does not support, never
// called invalid; what ssh refuses is invalid here too, naming the whole value.
TEST_F(SshConfigDifferential, RemoteForwardFormsSshReadsAreReadOrUnsupported) {
  enum class Ours { Read, Unsupported, Invalid };
  struct Row { const char* value; Ours ours; };
  const Row rows[] = {
      {"1080", Ours::Unsupported},            // RemoteDynamicRefused
      {"localhost:1080", Ours::Unsupported},  // RemoteDynamicRefused
      {"[::1]:1080", Ours::Unsupported},      // RemoteDynamicRefused
      {"*:1080", Ours::Unsupported},          // RemoteDynamicRefused
      {"9000 localhost:22", Ours::Read},
      {"[::1]:9000 db:22", Ours::Read},
      {"localhost:9000 [::1]:22", Ours::Read},
      {"/run/rev.sock", Ours::Unsupported},   // SocketForwardRefused
      {"::1:1080", Ours::Invalid},
      {"[::1]", Ours::Invalid},
      {"70000", Ours::Invalid},
      {"9000 db:22 extra", Ours::Invalid},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    write_tree({{".ssh/config", fmt::format("Host x\n  HostName h.example\n  RemoteForward {}\n", row.value)}});
    const auto g = oracle_.run({"x"});
    EXPECT_EQ(g.ok(), row.ours != Ours::Invalid) << g.errors;
    JumpChain chain;
    const auto ours = resolve_alias("x", home_ / ".ssh" / "config", home_, kUser, chain);
    switch (row.ours) {
      case Ours::Read:
        ASSERT_TRUE(ours.has_value()) << ours.error().message;
        check_alias("x", {});
        break;
      case Ours::Unsupported:
        ASSERT_FALSE(ours.has_value());
        EXPECT_EQ(ours.error().kind, SshErrorKind::UnsupportedConfiguration) << ours.error().message;
        EXPECT_EQ(ours.error().detail, std::optional<std::string>(row.value));
        break;
      case Ours::Invalid:
        ASSERT_FALSE(ours.has_value());
        EXPECT_EQ(ours.error().kind, SshErrorKind::InvalidTarget) << ours.error().message;
        EXPECT_EQ(ours.error().detail, std::optional<std::string>(row.value));
        break;
    }
  }
}

}  // namespace
}  // namespace bq::connection_backend
