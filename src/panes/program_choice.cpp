/*
 * Builds the start options for a pane's program: argument list, environment and working directory.
 * Known shell types map straight to a program; any other value makes the host an SSH target, whose
 * alias is checked before it reaches the argument list. A refused alias returns its error at once,
 * so no half-filled options get out.
 */
#include "panes/program_choice.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "base/one_line.hpp"
#include "platform/home.hpp"

namespace bq::panes {
namespace {

// The login shell from the passwd entry, else $SHELL, else /bin/sh.
std::string login_shell() {
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, and then only the null found tells. The
  // strings of pw point into buffer, so the shell must leave as a copy.
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_shell != nullptr && found->pw_shell[0] == '/') {
    return found->pw_shell;
  }
  if (const char* shell = std::getenv("SHELL"); shell != nullptr && shell[0] == '/') return shell;
  return "/bin/sh";
}

}  // namespace

std::expected<void, std::string> check_host_alias(std::string_view alias) {
  if (alias.empty()) return std::unexpected("no host alias given");
  if (alias.front() == '-') return std::unexpected(fmt::format("host alias must not start with '-': {}", base::one_line(alias)));
  for (std::size_t i = 0; i < alias.size(); ++i) {
    const auto c = static_cast<unsigned char>(alias[i]);
    const bool c1_control = c == 0xC2 && i + 1 < alias.size() && static_cast<unsigned char>(alias[i + 1]) <= 0xA0;  // C1 controls, no-break space
    if (c <= 0x20 || c == 0x7F || c1_control) {
      return std::unexpected(fmt::format("host alias must not hold white space or control characters: {}", base::one_line(alias)));
    }
  }
  return {};
}

std::expected<platform::SpawnOptions, std::string> choose_program(std::string_view shell_type, std::string_view host) {
  platform::SpawnOptions o;
  if (shell_type == "cmd" || shell_type == "wsl") o.argv = {login_shell()};
  else if (shell_type == "powershell") o.argv = {"pwsh"};
  else if (shell_type == "bash" || shell_type == "zsh") o.argv = {std::string(shell_type)};
  else {
    if (auto ok = check_host_alias(host); !ok) return std::unexpected(ok.error());
    o.argv = {"ssh", "--", std::string(host)};
  }
  // The view is an xterm-compatible terminal; without TERM, shells and editors fall back to dumb output.
  o.env.emplace_back("TERM", "xterm-256color");
  // Without an existing home directory, cwd keeps its default.
  if (auto home = platform::home_dir(); home && std::filesystem::is_directory(*home)) o.cwd = *home;
  return o;
}

}  // namespace bq::panes
