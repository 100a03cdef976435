// Logins that the server ends itself (sshd's MaxAuthTries), against a real sshd and a real agent:
// every such login ends at once, in an error with the server's own words, and never asks the user a
// question the server will not hear; an agent key that an IdentityFile names is offered first, as
// ssh offers it, so a server that counts tries still lets the right key in.
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>

#include "connection_backend/builtin/connect_route.hpp"
#include "platform/spawn.hpp"
#include "support/prompt_sink.hpp"
#include "support/returns_within.hpp"
#include "support/route_support.hpp"
#include "support/ssh_agent_fixture.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kUnknownAgentKeys = 6;
constexpr int kUnknownKeyFiles = 3;

struct EndedRow {
  std::string name;
  int max_auth_tries = 0;
  bool needs_privileged = false;
  bool agent = false;                      // an agent with the unknown keys, then (when `agent_good`) the login key
  bool agent_good = false;
  std::vector<std::string> identity_files;  // "good" (the login key), "wk0".."wk2" (unknown keys)
  bool identities_only = false;
  std::vector<std::string> preferred;       // PreferredAuthentications; empty for the default
  std::size_t answers = 0;                  // wrong passwords the user would type
  bool logs_in = false;
  std::size_t prompts = 0;                  // questions the user saw
  std::vector<std::string> log_lines;       // in this order
};

TEST(ServerEndedLogin, EndsAtOnceWithTheServersWordsAndOffersTheNamedAgentKeyFirst) {
  test::TempDir dir;
  std::vector<fs::path> unknown;
  for (int i = 0; i < std::max(kUnknownAgentKeys, kUnknownKeyFiles); ++i) {
    unknown.push_back(dir.path() / ("wk" + std::to_string(i)));
    test::make_key(unknown.back(), "");
  }
  const std::vector<EndedRow> rows = {
      {.name = "MaxAuthTries 3, six unknown agent keys before the login key, IdentityFile names it: logs in",
       .max_auth_tries = 3,
       .agent = true,
       .agent_good = true,
       .identity_files = {"good"},
       .logs_in = true,
       .log_lines = {"SSH agent authentication accepted"}},
      {.name = "MaxAuthTries 2, IdentitiesOnly, three unknown key files before the login key: the server's words",
       .max_auth_tries = 2,
       .identity_files = {"wk0", "wk1", "wk2", "good"},
       .identities_only = true,
       .log_lines = {"public key rejected", "the server ended the login: Too many authentication failures"}},
      {.name = "MaxAuthTries 3, only unknown agent keys: ends in the agent step",
       .max_auth_tries = 3,
       .agent = true,
       .identity_files = {"good"},
       .log_lines = {"the server ended the login: Too many authentication failures"}},
      {.name = "MaxAuthTries 2, wrong passwords: the third question is never asked",
       .max_auth_tries = 2,
       .needs_privileged = true,
       .preferred = {"password"},
       .answers = 3,
       .prompts = 2,
       .log_lines = {"password authentication rejected attempt=1/3",
                     "the server ended the login: Too many authentication failures"}},
  };

  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::Sshd sshd(test::SshdOptions{.config_lines = {"MaxAuthTries " + std::to_string(row.max_auth_tries)}});
    if (row.needs_privileged && !sshd.privileged()) {
      std::cout << "[  SKIPPED ROW ] " << row.name << ": needs the root sshd (PAM logins)\n";
      continue;
    }
    // The login key as a key file of its own, with its .pub beside it, as ~/.ssh holds it.
    const auto good = dir.path() / "id_ed25519";
    fs::copy_file(sshd.client_key(), good, fs::copy_options::overwrite_existing);
    fs::copy_file(sshd.client_key().string() + ".pub", good.string() + ".pub", fs::copy_options::overwrite_existing);
    fs::permissions(good, fs::perms::owner_read | fs::perms::owner_write);

    std::optional<test::ScopedEnv> no_agent;
    std::optional<test::SshAgent> agent;
    if (row.agent) {
      agent.emplace();
      for (int i = 0; i < kUnknownAgentKeys; ++i) agent->add(unknown[static_cast<std::size_t>(i)]);
      if (row.agent_good) agent->add(good);
    } else {
      no_agent.emplace("SSH_AUTH_SOCK", nullptr);
    }
    const auto known_hosts = dir.path() / "known_hosts";
    fs::remove(known_hosts);
    auto hop = test::hop_for(sshd, "ended", known_hosts);
    hop.strict_host_key_checking = StrictHostKeyChecking::AcceptNew;
    hop.identities_only = row.identities_only;
    hop.identity_files.clear();
    for (const auto& file : row.identity_files) {
      hop.identity_files.push_back(file == "good" ? good : dir.path() / file);
    }
    if (!row.preferred.empty()) hop.preferred_authentications = row.preferred;

    PromptBroker broker;
    test::PromptSink sink(broker);
    std::size_t asked = 0;
    sink.on_auth([&](const Json&) -> std::optional<AuthResponse> {
      if (asked++ >= row.answers) return AuthResponse{0, std::nullopt, false};
      return AuthResponse{0, std::string("not the password"), false};
    });
    std::stop_source stop;
    std::optional<std::expected<std::unique_ptr<BuiltinConnection>, SshError>> connected;
    ::testing::internal::CaptureStderr();
    const bool ended = test::returns_within(
        30s, [&] { connected = test::connect(sink, broker, hop, known_hosts, stop.get_token()); },
        [&] { stop.request_stop(); });
    const auto log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << "the login did not end after the server ended it\n" << log << sshd.log_text();
    ASSERT_TRUE(connected.has_value());

    if (row.logs_in) {
      ASSERT_TRUE(*connected) << debug_form(connected->error()) << "\n" << log;
      EXPECT_EQ(sshd.log_text().find("Too many authentication failures"), std::string::npos);
    } else {
      ASSERT_FALSE(*connected) << log;
      const auto& error = connected->error();
      EXPECT_EQ(error.kind, SshErrorKind::Authentication);
      EXPECT_EQ(error.message, "SSH経路 1/1 (ended) のauthenticationに失敗しました");
      EXPECT_NE(error.detail.value_or("").find("Too many authentication failures"), std::string::npos)
          << debug_form(error);
      EXPECT_TRUE(sshd.wait_for_log("Too many authentication failures")) << sshd.log_text();
    }
    std::size_t prompts = 0;
    for (const auto& event : sink.events()) prompts += event.name == "builtin-auth-prompt" ? 1 : 0;
    EXPECT_EQ(prompts, row.prompts) << log;
    test::expect_lines_in_order(log, row.log_lines);
  }
}

}  // namespace
}  // namespace bq::connection_backend
