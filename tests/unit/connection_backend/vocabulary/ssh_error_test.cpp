/*
 * Pins the text forms of SSH errors, the client settings handed to libssh, and the choice of
 * identity files for the agent. The error tests compare the display, debug and JSON forms exactly,
 * so a changed name or escape shows up here. The settings test builds a configuration for one host
 * and offers its methods to real libssh sessions, without connecting anywhere. The identity test
 * is a table of path lists and needs no files on disk.
 */
#include <gtest/gtest.h>

#include "connection_backend/builtin/client_config.hpp"
#include "connection_backend/vocabulary/ssh_error.hpp"
#include "json/api.hpp"

namespace bq::connection_backend {
namespace {

// An absent detail is spelled out as None in the debug form but has no key at all in the JSON.
TEST(SshErrorForms, DisplayDiagnosticAndJson) {
  const auto timeout = SshError::make(SshErrorKind::Connection, "SSH接続がタイムアウトしました");
  EXPECT_EQ(timeout.display(), "SSH接続がタイムアウトしました");
  EXPECT_EQ(debug_form(timeout), R"(SshError { kind: Connection, message: "SSH接続がタイムアウトしました", detail: None })");
  EXPECT_EQ(json::to_json(timeout).dump(), R"({"kind":"connection","message":"SSH接続がタイムアウトしました"})");

  const auto odd = SshError::make(SshErrorKind::HostKeyChanged, "a \"q\" \\ b", std::string("t\tr\rn\n\x1b\x7f" "end"));
  EXPECT_EQ(debug_form(odd),
            R"(SshError { kind: HostKeyChanged, message: "a \"q\" \\ b", detail: Some("t\tr\rn\n\u{1b}\u{7f}end") })");
  // This compares the stored JSON value, not dumped text, so the detail must still hold its raw
  // control characters.
  EXPECT_EQ(json::to_json(odd)["detail"], "t\tr\rn\n\x1b\x7f" "end");
}

TEST(SshErrorForms, EveryKindHasItsWireAndDebugName) {
  const std::pair<SshErrorKind, std::pair<std::string_view, std::string_view>> kinds[] = {
      {SshErrorKind::InvalidTarget, {"invalid_target", "InvalidTarget"}},
      {SshErrorKind::UnsupportedConfiguration, {"unsupported_configuration", "UnsupportedConfiguration"}},
      {SshErrorKind::Connection, {"connection", "Connection"}},
      {SshErrorKind::HostKeyUnknown, {"host_key_unknown", "HostKeyUnknown"}},
      {SshErrorKind::HostKeyChanged, {"host_key_changed", "HostKeyChanged"}},
      {SshErrorKind::HostKeyRejected, {"host_key_rejected", "HostKeyRejected"}},
      {SshErrorKind::Authentication, {"authentication", "Authentication"}},
      {SshErrorKind::AuthenticationCancelled, {"authentication_cancelled", "AuthenticationCancelled"}},
      {SshErrorKind::Channel, {"channel", "Channel"}},
      {SshErrorKind::FileTransfer, {"file_transfer", "FileTransfer"}},
      {SshErrorKind::Cancelled, {"cancelled", "Cancelled"}},
      {SshErrorKind::Internal, {"internal", "Internal"}},
  };
  for (const auto& [kind, names] : kinds) {
    EXPECT_EQ(json::to_json(SshError::make(kind, "m"))["kind"], names.first);
    EXPECT_EQ(debug_name(kind), names.second);
  }
  // A bare text becomes a Connection error: the fixed message is what the user reads, and the
  // original text is kept whole as the detail.
  EXPECT_EQ(to_ssh_error("Socket error: Connection refused"),
            SshError::make(SshErrorKind::Connection, "Builtin SSH接続に失敗しました", "Socket error: Connection refused"));
}

// What libssh takes: every method we offer is one it implements, and the ones named as left out are not.
TEST(ClientConfig, LibsshTakesEveryOfferedMethodAndNoneOfTheLeftOut) {
  ResolvedSshHost hop;
  hop.server_alive_interval = 15;
  // A count of zero has to come through as zero and not be taken for "unset" and replaced by a
  // default.
  hop.server_alive_count_max = 0;
  const auto config = build_client_config(hop);
  EXPECT_EQ(config.keepalive_interval_seconds, 15u);
  EXPECT_EQ(config.keepalive_count_max, 0u);
  EXPECT_EQ(config.rekey_bytes, std::uint64_t{1} << 30);
  EXPECT_EQ(config.rekey_seconds, 3600u);
  // Splits a comma-separated list: "a,b" gives "a" at 0, then "b" at 2, and ends with `at` at 4.
  // Because the loop also runs when `at` equals the size, an empty list or a trailing comma yields
  // an empty name, which is offered to libssh too.
  auto each = [](const std::string& list, ssh_options_e option) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at <= list.size();) {
      auto end = list.find(',', at);
      if (end == std::string::npos) end = list.size();
      out.push_back(list.substr(at, end - at));
      at = end + 1;
    }
    // Methods are tried one at a time, each on a fresh session. Given a whole list, libssh keeps
    // the names it knows and drops the rest, which would hide a method it lacks.
    for (const auto& method : out) {
      ssh_session s = ssh_new();
      EXPECT_EQ(ssh_options_set(s, option, method.c_str()), SSH_OK) << method;
      ssh_free(s);
    }
  };
  each(config.key_exchange, SSH_OPTIONS_KEY_EXCHANGE);
  each(config.host_keys, SSH_OPTIONS_HOSTKEYS);
  each(config.ciphers, SSH_OPTIONS_CIPHERS_C_S);
  each(config.macs, SSH_OPTIONS_HMAC_C_S);
  each(config.compression, SSH_OPTIONS_COMPRESSION_C_S);
  // The other half of the promise: once libssh accepts one of these, this fails and the reason for
  // leaving it out has to be looked at again.
  for (auto method : key_exchange_left_out()) {
    ssh_session s = ssh_new();
    EXPECT_NE(ssh_options_set(s, SSH_OPTIONS_KEY_EXCHANGE, std::string(method).c_str()), SSH_OK) << method;
    ssh_free(s);
  }
  // Single methods passing does not prove the settings work together, so the whole configuration
  // is applied to one session as well.
  ssh_session s = ssh_new();
  EXPECT_TRUE(apply_client_config(s, config));
  ssh_free(s);
}

// Enabled files come first, exactly as given, repeats included. An auto file is added only if the
// host names the same path and it is not in the result yet: with a and b enabled and b also auto
// and named, the result stays a, b. Paths are compared as written, so letter case counts and "~"
// is not expanded.
TEST(SelectAgentIdentityFiles, EnabledFirstThenNamedAutoFilesOnce) {
  using P = std::vector<std::filesystem::path>;
  struct Row {
    std::string_view name;
    P enabled, autos, host, expected;
  };
  const Row rows[] = {
      {"enabled for every host", {"/k/a"}, {}, {}, {"/k/a"}},
      {"auto named by the host", {}, {"/k/b", "/k/c"}, {"/k/c"}, {"/k/c"}},
      {"letter case differs", {}, {"/k/B"}, {"/k/b"}, {}},
      {"in both lists once, at its enabled place", {"/k/a", "/k/b"}, {"/k/b"}, {"/k/b"}, {"/k/a", "/k/b"}},
      {"enabled duplicates kept", {"/k/a", "/k/a"}, {}, {}, {"/k/a", "/k/a"}},
      {"auto listed twice", {}, {"/k/c", "/k/c"}, {"/k/c"}, {"/k/c"}},
      {"no expansion", {}, {"~/.ssh/id"}, {"/home/u/.ssh/id"}, {}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(select_builtin_agent_identity_files(r.enabled, r.autos, r.host), r.expected) << r.name;
  }
}

}  // namespace
}  // namespace bq::connection_backend
