#include "filer/shell_route.hpp"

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

}  // namespace bq::filer
