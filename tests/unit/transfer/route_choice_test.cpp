/*
 * Checks how a pane's description and the backend setting become one route or an exact refusal
 * text. Every row goes through read_pane_target and then choose_route, which gets the backend from
 * a callback, so the table also pins whether the setting was read. Refusals that rest on the pane
 * or host alone come before that read, while a builtin route lacking its pane id is refused after
 * it. Local and WSL rows settle without reading it.
 */
#include "transfer/route_choice.hpp"

#include <gtest/gtest.h>

namespace bq::transfer {
namespace {

TEST(RouteChoice, DecisionTable) {
  struct Target {
    // Absent and 0 differ: under the same rules 0 gets a route and nullopt is refused.
    std::optional<std::uint32_t> pane_id;
    std::string pane_type, shell_type;
    // Absent and empty are separate inputs: under `listing`, nullopt gives "host required for
    // SFTP" and "" gives "no host alias given".
    std::optional<std::string> host;
  };
  struct Case {
    const char* name;
    Target target;
    // The setting's raw text, parsed by file_transfer_backend_of inside the callback. Case
    // matters: "Builtin" ends on SshCommand, as "scp" does.
    std::string backend;
    RouteRules rules;
    std::optional<RouteKind> kind;  // nullopt: refused with `error`
    std::string error;
    // Can be true for a refusal too, as in "no pane id on builtin".
    bool backend_read;
  };
  const RouteRules listing{.pane_id_required = true, .has_external_sftp = true};
  // Without the external route, "sftp" falls back to SshCommand and is not refused.
  const RouteRules no_external{.pane_id_required = true, .has_external_sftp = false};
  // Lifts the pane id demand for "scp" only; "builtin" still needs an id.
  const RouteRules builtin_only_id{.pane_id_required = false, .has_external_sftp = false};
  // transfer_words changes the texts as well: "a b" gives "Invalid host: a b", not the longer
  // alias message.
  const RouteRules transfers{.pane_id_required = true, .has_external_sftp = true, .transfer_words = true};
  const Case cases[] = {
      {"local", {std::nullopt, "LocalFiler", "bash", std::nullopt}, "sftp", listing, RouteKind::Local, "", false},
      {"wsl", {std::nullopt, "LocalFiler", "wsl", std::nullopt}, "sftp", listing, RouteKind::Wsl, "", false},
      {"WSL in capitals is local", {std::nullopt, "LocalFiler", "WSL", std::nullopt}, "sftp", listing, RouteKind::Local, "", false},
      {"local ignores a bad host", {std::nullopt, "LocalFiler", "wsl", "-oProxyCommand=x"}, "sftp", listing, RouteKind::Wsl, "", false},
      {"pane type in other case", {1, "localfiler", "cmd", std::nullopt}, "sftp", listing, std::nullopt,
       "Unknown paneType: localfiler, shellType: cmd", false},
      {"terminal pane", {1, "Terminal", "", "web"}, "sftp", listing, std::nullopt, "Unknown paneType: Terminal, shellType: ", false},
      {"no host, no pane id", {std::nullopt, "SftpFiler", "", std::nullopt}, "sftp", listing, std::nullopt, "host required for SFTP", false},
      {"no pane id", {std::nullopt, "SftpFiler", "", "web"}, "scp", listing, std::nullopt, "paneId required for SFTP", false},
      {"pane id 0 counts", {0, "SftpFiler", "", "web"}, "scp", listing, RouteKind::SshCommand, "", true},
      {"builtin", {3, "SftpFiler", "", "web"}, "builtin", listing, RouteKind::BuiltinSftp, "", true},
      {"Builtin in other case", {3, "SftpFiler", "", "web"}, "Builtin", listing, RouteKind::SshCommand, "", true},
      {"sftp", {3, "SftpFiler", "", "web"}, "sftp", listing, RouteKind::ExternalSftp, "", true},
      {"sftp without that route", {3, "SftpFiler", "", "web"}, "sftp", no_external, RouteKind::SshCommand, "", true},
      {"scp", {3, "SftpFiler", "", "web"}, "scp", listing, RouteKind::SshCommand, "", true},
      {"no pane id where only builtin needs one", {std::nullopt, "SftpFiler", "", "web"}, "scp", builtin_only_id, RouteKind::SshCommand, "", true},
      {"no pane id on builtin", {std::nullopt, "SftpFiler", "", "web"}, "builtin", builtin_only_id, std::nullopt, "paneId required for SFTP", true},
      {"alias like an option", {3, "SftpFiler", "", "-oProxyCommand=touch /tmp/x"}, "scp", listing, std::nullopt,
       "host alias must not start with '-': -oProxyCommand=touch /tmp/x", false},
      {"empty alias", {3, "SftpFiler", "", ""}, "scp", listing, std::nullopt, "no host alias given", false},
      {"alias with a space", {3, "SftpFiler", "", "a b"}, "scp", listing, std::nullopt,
       "host alias must not hold white space or control characters: a b", false},
      // The transfers ask for the pane id first and judge the alias as an scp operand.
      {"transfer: no pane id before a bad alias", {std::nullopt, "SftpFiler", "", "-oProxyCommand=x"}, "scp", transfers,
       std::nullopt, "paneId required for SFTP", false},
      {"transfer: alias like an option", {3, "SftpFiler", "", "-oProxyCommand=x"}, "scp", transfers, std::nullopt,
       "Invalid host: -oProxyCommand=x", false},
      {"transfer: empty alias", {3, "SftpFiler", "", ""}, "builtin", transfers, std::nullopt, "host required for SFTP", false},
      {"transfer: alias with a space", {3, "SftpFiler", "", "a b"}, "sftp", transfers, std::nullopt, "Invalid host: a b", false},
      {"transfer: sftp", {3, "SftpFiler", "", "web"}, "sftp", transfers, RouteKind::ExternalSftp, "", true},
      {"transfer: builtin", {3, "SftpFiler", "", "web"}, "builtin", transfers, RouteKind::BuiltinSftp, "", true},
      {"transfer: wsl", {std::nullopt, "LocalFiler", "wsl", std::nullopt}, "builtin", transfers, RouteKind::Wsl, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool read = false;
    const auto target = read_pane_target(c.target.pane_id, c.target.pane_type, c.target.shell_type, c.target.host);
    auto route = choose_route(target, c.rules, [&] { read = true; return settings::file_transfer_backend_of(c.backend); });
    // Stands before the branch so that it covers refused and accepted rows alike.
    EXPECT_EQ(read, c.backend_read);
    if (!c.kind) {
      ASSERT_FALSE(route.has_value());
      EXPECT_EQ(route.error(), c.error);
      // Nothing below may run for a refusal, since both `*c.kind` and `route->kind` would read an
      // empty value.
      continue;
    }
    ASSERT_TRUE(route.has_value()) << route.error();
    EXPECT_EQ(route->kind, *c.kind);
    // An SFTP row that gets this far has a host, because a missing one is refused earlier, so the
    // dereference below holds. Local rows may have none.
    if (c.target.pane_type == "SftpFiler") {
      EXPECT_EQ(route->host, *c.target.host);
      // Compared as optionals, so a row accepted without a pane id must yield a route without one.
      EXPECT_EQ(route->pane_id, c.target.pane_id);
    }
  }
}

}  // namespace
}  // namespace bq::transfer
