// The in-process agent of built-in sessions against a real sshd: the keys switched on in the settings
// (pass phrases asked on the page, cancelled or wrong ones skipped) are exactly what `ssh-add -L` lists
// in the remote shell, signatures made through it verify with `ssh-keygen -Y verify`, the remote side
// cannot change it, and a jump host that opens an agent channel is refused.
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "connection_backend/terminal/builtin_agent.hpp"
#include "support/bridge_client.hpp"
#include "support/marked_run.hpp"
#include "support/prompt_sink.hpp"
#include "support/route_support.hpp"
#include "support/served_app.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"

namespace bq::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// "type base64" of each key line of `text` (ssh-add -L, .pub files), comments left out.
std::vector<std::string> key_lines(const std::string& text) {
  std::vector<std::string> keys;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string type, blob;
    if (words >> type >> blob && (type.starts_with("ssh-") || type.starts_with("ecdsa-"))) keys.push_back(type + " " + blob);
  }
  return keys;
}

void keygen(const fs::path& path, const std::string& type, const std::string& passphrase) {
  const auto command = fmt::format("ssh-keygen -q -t {} -N '{}' -C '' -f '{}'", type, passphrase, path.string());
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class BuiltinAgentForwarding : public ::testing::Test {
protected:
  BuiltinAgentForwarding() : app_({.env = {{"SSH_AUTH_SOCK", ""}}}), page_(app_.port(), app_.token()) {
    fs::create_directories(keys_);
  }
  Json ok(const std::string& cmd, const Json& args = Json::object()) {
    auto r = page_.call(cmd, args);
    if (!r || !r->ok) throw std::runtime_error(cmd + " failed");
    return r->value;
  }
  void use_builtin_agent(const std::vector<fs::path>& enabled, const std::vector<fs::path>& auto_files) {
    Json settings = ok("load_settings");
    settings["terminal_backend"] = "builtin";
    settings["agent_backend"] = "builtin";
    settings["builtin_agent_enabled_identity_files"] = Json::array();
    for (const auto& p : enabled) settings["builtin_agent_enabled_identity_files"].push_back(p.string());
    settings["builtin_agent_auto_identity_files"] = Json::array();
    for (const auto& p : auto_files) settings["builtin_agent_auto_identity_files"].push_back(p.string());
    ok("save_settings", {{"settings", settings}});
  }
  std::uint8_t start(const std::string& alias, const std::string& lines) {
    sshd_.write_client_home(app_.home(), "unused");
    std::ofstream(app_.home() / ".ssh" / "config", std::ios::app) << sshd_.config_block(alias) << lines;
    const auto id = ok("open_pane")["pane_ids"].back().get<std::uint8_t>();
    ok("init_pty", {{"paneId", id}, {"cols", 200}, {"rows", 24}, {"host", alias}, {"shellType", "ssh"}});
    return id;
  }
  bool wait_status(std::uint8_t id, const std::string& status) {
    return page_.wait_event([&](const BridgeEvent& e) {
      return e.name == "pane-status" && e.payload["pane_id"] == id && e.payload["status"] == status;
    }, 30s).has_value();
  }
  // Answers the next pass-phrase prompt not answered yet; `answer` null cancels it. Its message.
  std::string answer_prompt(const Json& answer) {
    const auto prompt = page_.wait_event([&](const BridgeEvent& e) {
      return e.name == "builtin-auth-prompt" && !answered_.contains(e.payload["request_id"].get<std::uint64_t>());
    }, 20s);
    if (!prompt) return "no prompt";
    const auto request = prompt->payload["request_id"].get<std::uint64_t>();
    answered_.insert(request);
    EXPECT_EQ(prompt->payload["kind"], "private_key_passphrase");
    EXPECT_EQ(prompt->payload["can_save"], false);
    ok("respond_builtin_auth", {{"response", {{"request_id", request}, {"secret", answer}, {"save", false}}}});
    return prompt->payload["message"].get<std::string>();
  }

  Sshd sshd_;
  ServedApp app_;
  BridgeClient page_;
  fs::path keys_ = app_.tmp_dir() / "agent-keys";
  std::set<std::uint64_t> answered_;
};

TEST_F(BuiltinAgentForwarding, TheRemoteShellSeesExactlyTheSwitchedOnKeysAndSignsWithThem) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  const auto plain = keys_ / "plain", locked = keys_ / "locked", cancelled = keys_ / "cancelled",
             wrong = keys_ / "wrong", named = keys_ / "named_rsa", unnamed = keys_ / "unnamed";
  keygen(plain, "ed25519", "");
  keygen(locked, "ecdsa", "open sesame");
  keygen(cancelled, "ed25519", "never asked right");
  keygen(wrong, "ed25519", "the right one");
  keygen(named, "rsa", "");
  keygen(unnamed, "ed25519", "");
  // The plain key is both enabled and named by the host's auto list: it is loaded once, in its
  // enabled place. A missing file is passed over without a prompt.
  use_builtin_agent({plain, keys_ / "missing", locked, cancelled, wrong}, {named, unnamed, plain});
  const auto id = start("agent", fmt::format("  ForwardAgent yes\n  IdentityFile {}\n  IdentityFile {}\n", named.string(),
                                             plain.string()));

  // One prompt per encrypted key, in list order, each asked once.
  EXPECT_EQ(answer_prompt("open sesame"), fmt::format("Passphrase for private key {} to add to the agent", locked.string()));
  EXPECT_EQ(answer_prompt(nullptr), fmt::format("Passphrase for private key {} to add to the agent", cancelled.string()));
  EXPECT_EQ(answer_prompt("not it"), fmt::format("Passphrase for private key {} to add to the agent", wrong.string()));
  ASSERT_TRUE(wait_status(id, "Connected")) << page_.pty_output(id) << app_.stderr_text();
  ASSERT_TRUE(page_.wait_output(id, "$ ", 10s));

  std::vector<std::string> expected;
  for (const auto& key : {plain, locked, named}) expected.push_back(key_lines(read_text(key.string() + ".pub")).at(0));
  EXPECT_EQ(key_lines(run_marked(page_, id, "ssh-add -L")), expected);

  // The remote side can neither empty nor extend the agent.
  EXPECT_EQ(run_marked(page_, id, "ssh-add -D >/dev/null 2>&1; echo rc=$?"), "rc=1\r\n");
  EXPECT_EQ(run_marked(page_, id, "d=$(mktemp -d); ssh-keygen -q -t ed25519 -N '' -f $d/k; ssh-add $d/k >/dev/null 2>&1; "
                                  "echo rc=$?; rm -rf $d"),
            "rc=1\r\n");
  EXPECT_EQ(key_lines(run_marked(page_, id, "ssh-add -L")), expected);

  // A signature through the forwarded agent, verified against the key the agent listed (the Ed25519
  // key, then the RSA key, which asks for rsa-sha2-512).
  for (int line : {1, 3}) {
    SCOPED_TRACE(line);
    const auto out = run_marked(page_, id, fmt::format(
        "d=$(mktemp -d); ssh-add -L | sed -n {}p > $d/k.pub; printf 'signed text' > $d/m; "
        "ssh-keygen -Y sign -f $d/k.pub -n test $d/m >/dev/null 2>&1; printf 'me %s\\n' \"$(cat $d/k.pub)\" > $d/a; "
        "ssh-keygen -Y verify -f $d/a -I me -n test -s $d/m.sig < $d/m; rm -rf $d", line));
    EXPECT_NE(out.find("Good \"test\" signature for me"), std::string::npos) << out;
  }

  const auto log = app_.stderr_text();
  EXPECT_NE(log.find("Builtin Agent key registration cancelled error kind="), std::string::npos) << log;
  EXPECT_NE(log.find("Builtin Agent key registration error kind=Authentication message=Cannot load the private key"),
            std::string::npos) << log;
  for (const auto* secret : {"open sesame", "not it"}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(BuiltinAgentForwarding, NoLoadableKeyFailsTheSession) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  use_builtin_agent({keys_ / "missing"}, {});
  const auto id = start("agent", "  ForwardAgent yes\n");
  ASSERT_TRUE(wait_status(id, "Error")) << page_.pty_output(id);
  EXPECT_TRUE(page_.wait_output(id, "\r\n[Builtin SSH] No private key can be added to the Builtin Agent\r\n", 5s))
      << page_.pty_output(id);
}

TEST_F(BuiltinAgentForwarding, ClosingThePaneWhileAPassPhraseIsAskedEndsTheSessionWithoutAskingMore) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  const auto first = keys_ / "first", second = keys_ / "second";
  keygen(first, "ed25519", "one");
  keygen(second, "ed25519", "two");
  use_builtin_agent({first, second}, {});
  const auto id = start("agent", "  ForwardAgent yes\n");
  ASSERT_TRUE(page_.wait_event([](const BridgeEvent& e) { return e.name == "builtin-auth-prompt"; }, 20s));
  ok("close_pane", {{"paneId", id}});
  const auto ended = [&] {
    const auto log = sshd_.log_text();
    return log.find("Disconnected from") != std::string::npos || log.find("Connection closed by") != std::string::npos;
  };
  for (const auto deadline = std::chrono::steady_clock::now() + 10s; !ended() && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(ended()) << sshd_.log_text();
  std::size_t prompts = 0;
  for (const auto& e : page_.events()) prompts += e.name == "builtin-auth-prompt" ? 1 : 0;
  EXPECT_EQ(prompts, 1u) << "the second key was still asked for after the pane closed";
  EXPECT_EQ(page_.pty_output(id), "");
}

// The route's jump host never gets agent channels through: when its server opens one (here because a
// session on the jump host itself asked for forwarding), it is refused and the shell there finds no
// agent, while the target, which forwards to the in-process agent, serves the same request.
TEST(BuiltinAgentJumpHost, AJumpHostsAgentChannelIsRefused) {
  using namespace connection_backend;
  ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  TempDir dir;
  Sshd jump_server, target_server;
  std::vector<ResolvedSshHost> hops;
  for (auto* server : {&jump_server, &target_server}) {
    const auto key = dir.path() / fmt::format("key{}", hops.size());
    make_key(key, "");
    server->authorize(key.string() + ".pub");
    auto hop = hop_for(*server, hops.empty() ? "jump" : "target", dir.path() / fmt::format("known_hosts{}", hops.size()));
    hop.identity_files = {key};
    hops.push_back(hop);
  }
  auto target = hops[1];
  target.proxy_jump = {hops[0]};
  PromptBroker broker;
  PromptSink sink(broker);
  sink.on_host_key([](const Json&) { return true; });
  lib::OwnedThreads agent_threads;  // outlives the connection, whose agent streams it serves
  auto connection = connect(sink, broker, target, dir.path() / "unused_known_hosts");
  ASSERT_TRUE(connection) << debug_form(connection.error());

  auto key = load_private_key(dir.path() / "key0", std::nullopt);
  ASSERT_TRUE(key) << key.error();
  ASSERT_TRUE((*connection)->accept_agent_channels(
      run_builtin_agent({std::make_shared<const PrivateKey>(std::move(*key))}, agent_threads)));

  auto agent_listing = [](BuiltinConnection& hop) {
    auto channel = hop.open_session_channel(true);
    if (!channel) return "no channel: " + debug_form(channel.error());
    if (!hop.request_agent_forwarding(channel->id) || !hop.request_shell(channel->id)) return std::string("no shell");
    const std::string script = "ssh-add -L; echo rc=$?; exit\n";
    if (::write(channel->fd.get(), script.data(), script.size()) != static_cast<ssize_t>(script.size())) return std::string("no write");
    // Until the shell has ended; a hang shows as what arrived so far.
    std::string out;
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{channel->fd.get(), POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const auto n = ::read(channel->fd.get(), buf, sizeof buf);
      if (n <= 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out + "<no end>";
  };
  const auto on_target = agent_listing(**connection);
  EXPECT_NE(on_target.find("rc=0"), std::string::npos) << on_target;
  EXPECT_EQ(key_lines(on_target), key_lines(read_text(dir.path() / "key0.pub"))) << on_target;

  const auto on_jump = agent_listing(*(*connection)->previous_hop());
  EXPECT_EQ(on_jump.find("rc=0"), std::string::npos) << on_jump;
  // Refused with reason 1, as the server saw it.
  EXPECT_TRUE(jump_server.wait_for_log("open failed: administratively prohibited")) << jump_server.log_text();
  EXPECT_EQ(target_server.log_text().find("open failed"), std::string::npos) << target_server.log_text();
  EXPECT_NE(on_jump.find("rc="), std::string::npos) << on_jump;
  EXPECT_TRUE(key_lines(on_jump).empty()) << on_jump;
  // The refusal cost the jump host nothing else: its connection still opens channels.
  EXPECT_NE(agent_listing(*(*connection)->previous_hop()).find("rc="), std::string::npos);
}

}  // namespace
}  // namespace bq::test
