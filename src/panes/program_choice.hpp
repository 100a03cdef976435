#pragma once
// Which program a local pane runs for its shell type, and how it is started.
#include <expected>
#include <string>
#include <string_view>

#include "platform/spawn.hpp"

namespace bq::panes {

// A host alias that can go on an `ssh` command line: not empty, no leading '-' (it would be read as an
// option), no white space or control characters. The error names the problem.
[[nodiscard]] std::expected<void, std::string> check_host_alias(std::string_view alias);

// "cmd" and "wsl": the user's login shell; "powershell": pwsh from PATH; "bash" and "zsh": themselves;
// every other shell type: the external OpenSSH client as `ssh -- <host>`, once the alias passes
// check_host_alias. The program runs in the home directory with TERM set for the pane's view.
[[nodiscard]] std::expected<platform::SpawnOptions, std::string> choose_program(std::string_view shell_type,
                                                                               std::string_view host);

}  // namespace bq::panes
