/*
 * Sends each call to the WSL or the SSH runner according to the flag set at construction, so
 * callers need not know which shell they use. Command lines must be built with word() of the same
 * route, as the two quote a leading tilde differently.
 */
#include "filer/shell_route.hpp"

#include <fmt/format.h>

#include "filer/runners.hpp"
#include "filer/shell_quote.hpp"

namespace bq::filer {

std::string ShellRoute::word(std::string_view path) const { return wsl_ ? quote_path_word(path) : quote_word(path); }

std::expected<std::string, std::string> ShellRoute::step(std::string_view op, std::string_view command_line) const {
  return wsl_ ? wsl_step(op, command_line) : ssh_step(op, host_, command_line);
}

std::expected<platform::RunResult, std::string> ShellRoute::run(std::string_view command_line,
                                                                std::chrono::milliseconds limit) const {
  return wsl_ ? run_wsl(command_line, limit) : run_ssh(host_, command_line, limit);
}

std::expected<platform::RunResult, std::string> ShellRoute::run(std::string_view command_line, Work work) const {
  return wsl_ ? run_wsl(command_line, work) : run_ssh(host_, command_line, work);
}

// The order of the tests matters: a child that never started has no result to read, and a stopped
// one must give the cancelled sentence before its exit status is taken for a failure.
std::expected<void, std::string> ShellRoute::work_step(std::string_view op, std::string_view command_line, Work work,
                                                      std::string_view cancelled) const {
  auto r = run(command_line, work);
  if (!r) return std::unexpected(fmt::format("Failed to execute {} {}: {}", wsl_ ? "WSL" : "ssh", op, r.error()));
  if (r->stopped) return std::unexpected(std::string(cancelled));
  if (!r->ok()) return std::unexpected(fmt::format("{} {} failed: {}", label(), op, child_error_text(*r, {}, op)));
  return {};
}

}  // namespace bq::filer
