// The agent dialog's commands against a real ssh-agent and keys made by ssh-keygen: the list agrees
// with `ssh-add -l -E sha256`, keys go in (an encrypted one after its pass phrase is asked on the
// page) and come out, and paths from the page are only ever read as plain files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "platform/spawn.hpp"
#include "support/bridge_client.hpp"
#include "support/served_app.hpp"
#include "support/ssh_agent_fixture.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;

// Gives stdout followed by stderr as one string, and throws only when run_capture returns an
// error. The exit status is not examined here, so callers judge by the text.
std::string run(const std::vector<std::string>& argv, const std::string& sock = {}) {
  platform::RunOptions o;
  // With an empty sock no SSH_AUTH_SOCK override is passed, which suits ssh-keygen calls that need
  // no agent.
  if (!sock.empty()) o.env.push_back({"SSH_AUTH_SOCK", sock});
  auto r = platform::run_capture(argv, o);
  if (!r) throw std::runtime_error(argv[0] + ": " + r.error());
  return r->out + r->err;
}

// The SHA256 fingerprints `ssh-add -l -E sha256` lists.
std::set<std::string> agent_fingerprints(const SshAgent& agent) {
  const auto out = run({"ssh-add", "-l", "-E", "sha256"}, agent.socket().string());
  std::set<std::string> found;
  // The class is the base64 alphabet without "=", since OpenSSH prints these fingerprints
  // unpadded. A match therefore stops at the space before the key's comment.
  const std::regex re("SHA256:[A-Za-z0-9+/]+");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), re); it != std::sregex_iterator(); ++it) found.insert(it->str());
  return found;
}

// Works for the encrypted key too: ssh-keygen -l needs only the public half, so no pass phrase is
// asked. Throws when the output holds no fingerprint, so a comparison never runs on an empty
// string.
std::string file_fingerprint(const std::filesystem::path& key) {
  std::smatch m;
  const auto out = run({"ssh-keygen", "-l", "-E", "sha256", "-f", key.string()});
  if (!std::regex_search(out, m, std::regex("SHA256:[A-Za-z0-9+/]+"))) throw std::runtime_error("no fingerprint: " + out);
  return m.str();
}

// Each test gets its own agent, app, page connection and set of key files under the app's home.
// The app is already constructed when the constructor body writes those files.
class AgentKeys : public ::testing::Test {
protected:
  // Members are built in declaration order, not in the order written here: page_ needs the port
  // and token of app_, and ssh_ needs its home.
  AgentKeys() : app_(), page_(app_.port(), app_.token()) {
    std::filesystem::create_directories(ssh_ / "work");
    std::filesystem::permissions(ssh_, std::filesystem::perms::owner_all);
    keygen("id_ed25519", {"-t", "ed25519"});
    // "-m PEM" writes the older PEM container instead of OpenSSH's own format, so the tests cover
    // both.
    keygen("work/rsa_pem", {"-t", "rsa", "-b", "2048", "-m", "PEM"});
    keygen("ecdsa_key", {"-t", "ecdsa", "-b", "256"});
    keygen("work/ecdsa_521", {"-t", "ecdsa", "-b", "521"});
    // The only key with a pass phrase; the prompt tests depend on this exact text.
    keygen("sealed", {"-t", "ed25519"}, "right horse");
    // The first block ties one key to two hosts, the second names a file that is never created,
    // and the third has no IdentityFile. Only the first should show up in the list's rows.
    std::ofstream(ssh_ / "config") << "Host web db\n  IdentityFile ~/.ssh/sealed\nHost *.example\n  IdentityFile ~/.ssh/nowhere\n"
                                      "Host plain\n  HostName 127.0.0.1\n";
    std::ofstream(ssh_ / "notes.txt") << "not a key\n";
  }

  // The name serves as both the key's comment and its path under ssh_, so a subfolder such as
  // "work" must exist first. An empty pass phrase makes an unencrypted key, and passing -N keeps
  // ssh-keygen from asking for one.
  void keygen(const std::string& name, std::vector<std::string> args, const std::string& passphrase = "") {
    std::vector<std::string> argv = {"ssh-keygen", "-q", "-N", passphrase, "-C", name, "-f", (ssh_ / name).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    run(argv);
  }

  // Blocks until the reply comes and throws if none does in 20 seconds; a refusal is returned with
  // ok false for the test to inspect. A command that raises a prompt needs send_call instead,
  // because nothing could answer the prompt while this waits.
  BridgeReply call(const std::string& cmd, const Json& args = Json::object()) {
    auto r = page_.call(cmd, args, 20s);
    if (!r) throw std::runtime_error(cmd + ": no answer");
    return *r;
  }
  Json keys() {
    auto r = call("list_ssh_agent_keys");
    if (!r.ok) throw std::runtime_error(r.value.dump());
    return r.value;
  }
  // Gives JSON null when no row has the path. A row whose key_path is null compares unequal to the
  // string and is passed over.
  Json row_of(const Json& list, const std::filesystem::path& path) {
    for (const auto& k : list) {
      if (k["key_path"] == path.string()) return k;
    }
    return nullptr;
  }

  SshAgent agent_;  // before the app: it inherits SSH_AUTH_SOCK
  ServedApp app_;
  BridgeClient page_;
  // Must stay below app_, whose home it reads during construction.
  std::filesystem::path ssh_ = app_.home() / ".ssh";
};

// The steps build on each other: the agent holds one key at first, four after the unencrypted
// adds, five once the sealed key is in, and four again after the removal.
TEST_F(AgentKeys, ListAddAndRemove) {
  agent_.add(ssh_ / "ecdsa_key");
  const auto list = keys();
  // Key files only, with the fingerprints ssh-keygen gives; the agent's key is marked added.
  std::set<std::string> paths;
  // A null path becomes "", so an agent key with no matching file would show up as a failed
  // comparison instead of an exception from get.
  for (const auto& k : list) paths.insert(k["key_path"].is_null() ? "" : k["key_path"].get<std::string>());
  EXPECT_EQ(paths, (std::set<std::string>{(ssh_ / "ecdsa_key").string(), (ssh_ / "id_ed25519").string(),
                                          (ssh_ / "sealed").string(), (ssh_ / "work/ecdsa_521").string(),
                                          (ssh_ / "work/rsa_pem").string()}))
      << list.dump();
  for (const auto* name : {"id_ed25519", "work/rsa_pem", "ecdsa_key", "sealed"}) {
    const auto row = row_of(list, ssh_ / name);
    ASSERT_FALSE(row.is_null()) << name;
    EXPECT_EQ(row["fingerprint"], file_fingerprint(ssh_ / name)) << name;
    EXPECT_EQ(row["is_known"], true) << name;
    // The std::string makes this compare text; two const char* would compare addresses.
    EXPECT_EQ(row["is_added"], std::string(name) == "ecdsa_key") << name;
  }
  const auto sealed = row_of(list, ssh_ / "sealed");
  EXPECT_EQ(sealed["display"], "~/.ssh/sealed");
  EXPECT_EQ(sealed["config_key_path"], (ssh_ / "sealed").string());
  // "Host web db" is one line with two patterns, and each becomes its own entry.
  EXPECT_EQ(sealed["config_hosts"], Json::array({"web", "db"}));
  EXPECT_EQ(sealed["key_type"], "ssh-ed25519");
  EXPECT_EQ(row_of(list, ssh_ / "id_ed25519")["config_hosts"], Json::array());

  // Unencrypted keys of each type go straight in.
  for (const auto* name : {"id_ed25519", "work/rsa_pem", "work/ecdsa_521"}) {
    const auto added = call("add_ssh_agent_key", {{"keyPath", (ssh_ / name).string()}});
    ASSERT_TRUE(added.ok) << name << ": " << added.value.dump();
  }
  EXPECT_EQ(agent_fingerprints(agent_), (std::set<std::string>{file_fingerprint(ssh_ / "id_ed25519"),
                                                               file_fingerprint(ssh_ / "work/rsa_pem"),
                                                               file_fingerprint(ssh_ / "work/ecdsa_521"),
                                                               file_fingerprint(ssh_ / "ecdsa_key")}));

  // An encrypted key asks for its pass phrase on the page; a wrong one is asked again, and the question
  // then says the last answer was wrong.
  const auto id = page_.send_call("add_ssh_agent_key", {{"keyPath", (ssh_ / "sealed").string()}});
  // Requests already answered, so that the second turn cannot take the first prompt again.
  std::set<std::uint64_t> answered;
  const std::string sealed_path = (ssh_ / "sealed").string();
  struct Turn {
    const char* answer;
    std::string asks;
  };
  const Turn turns[] = {
      {"wrong", "Passphrase for private key " + sealed_path},
      {"right horse", "Wrong passphrase for private key " + sealed_path + ", attempt 2 of 3"},
  };
  for (const auto& [answer, asks] : turns) {
    // The name is tested first, so request_id is read only from prompt events.
    const auto prompt = page_.wait_event([&](const BridgeEvent& e) {
      return e.name == "builtin-auth-prompt" && !answered.contains(e.payload["request_id"].get<std::uint64_t>());
    }, 10s);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->payload["kind"], "private_key_passphrase");
    EXPECT_EQ(prompt->payload["can_save"], false);
    EXPECT_EQ(prompt->payload["message"], asks);
    const auto request = prompt->payload["request_id"].get<std::uint64_t>();
    answered.insert(request);
    ASSERT_TRUE(call("respond_builtin_auth", {{"response", {{"request_id", request}, {"secret", answer}, {"save", false}}}}).ok);
  }
  const auto done = page_.wait_reply(id, 20s);
  ASSERT_TRUE(done && done->ok) << (done ? done->value.dump() : "no answer");
  EXPECT_TRUE(agent_fingerprints(agent_).contains(file_fingerprint(ssh_ / "sealed")));
  EXPECT_EQ(row_of(keys(), ssh_ / "sealed")["is_added"], true);
  // The pass phrase must not leak into the app's stderr.
  EXPECT_EQ(app_.stderr_text().find("right horse"), std::string::npos);

  // Removing takes exactly that key out.
  ASSERT_TRUE(call("remove_ssh_agent_key", {{"keyPath", (ssh_ / "work/rsa_pem").string()}}).ok);
  EXPECT_FALSE(agent_fingerprints(agent_).contains(file_fingerprint(ssh_ / "work/rsa_pem")));
  EXPECT_EQ(agent_fingerprints(agent_).size(), 4u);
}

TEST_F(AgentKeys, CancelledPassphraseAddsNothing) {
  const auto id = page_.send_call("add_ssh_agent_key", {{"keyPath", (ssh_ / "sealed").string()}});
  const auto prompt = page_.wait_event([](const BridgeEvent& e) { return e.name == "builtin-auth-prompt"; }, 10s);
  ASSERT_TRUE(prompt);
  // A null secret is the cancel. Unlike a wrong answer it must end the command: if another
  // question followed, the reply awaited below would not arrive.
  ASSERT_TRUE(call("respond_builtin_auth", {{"response", {{"request_id", prompt->payload["request_id"]}, {"secret", nullptr}, {"save", false}}}}).ok);
  const auto done = page_.wait_reply(id, 10s);
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->ok);
  EXPECT_TRUE(agent_fingerprints(agent_).empty());
}

// Paths the page sends are read as plain files only: a link, a folder, a relative path or a file that
// is not a key is refused, and nothing reaches the agent.
TEST_F(AgentKeys, PathsFromThePageAreCheckedFiles) {
  std::filesystem::create_symlink(ssh_ / "id_ed25519", ssh_ / "link_to_key");
  struct Case {
    std::string path;
    std::string says;
  };
  // The link points to a valid unencrypted key and the relative path has the name of one, so those
  // refusals must come from the form of the path, not from the key.
  const Case cases[] = {
      {(ssh_ / "link_to_key").string(), "symbolic link"},
      {(ssh_ / "work").string(), "not a regular file"},
      {".ssh/id_ed25519", "not an absolute"},
      {(ssh_ / "notes.txt").string(), "not a private key"},
      {(ssh_ / "missing").string(), "No such file"},
  };
  for (const auto& c : cases) {
    // Removal has to refuse the same paths with the same words as adding, which makes ten calls
    // for the five cases.
    for (const auto* cmd : {"add_ssh_agent_key", "remove_ssh_agent_key"}) {
      const auto r = call(cmd, {{"keyPath", c.path}});
      EXPECT_FALSE(r.ok) << cmd << " " << c.path;
      EXPECT_NE(r.value.dump().find(c.says), std::string::npos) << cmd << " " << r.value.dump();
    }
  }
  EXPECT_TRUE(agent_fingerprints(agent_).empty());
}

}  // namespace
}  // namespace bq::test
