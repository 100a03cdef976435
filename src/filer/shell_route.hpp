#pragma once
// The WSL route and the SSH command route seen as one: a shell that runs a command line, and the way
// a path becomes one word of it. The WSL route keeps the home shorthand ("~" and a leading "~/"
// outside the quotes); the SSH command route quotes every path whole, so a "~" there is a name.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "filer/pane_route.hpp"
#include "filer/runners.hpp"
#include "platform/spawn.hpp"

namespace bq::filer {

class ShellRoute {
public:
  static ShellRoute wsl() { return ShellRoute(true, {}); }
  static ShellRoute ssh(std::string host) { return ShellRoute(false, std::move(host)); }

  bool is_wsl() const { return wsl_; }
  // "WSL" or "SSH", as the sentences of the routes begin.
  std::string_view label() const { return wsl_ ? "WSL" : "SSH"; }

  // `path` as one word of this route's command lines.
  std::string word(std::string_view path) const;

  // One step with the runner sentences ("Failed to execute WSL <op>: {}", "SSH <op> failed: {}", ...);
  // the child's standard output when it exited with 0.
  [[nodiscard]] std::expected<std::string, std::string> step(std::string_view op, std::string_view command_line) const;

  // Runs the command line; fails only when the child cannot be started.
  [[nodiscard]] std::expected<platform::RunResult, std::string> run(std::string_view command_line,
                                                                    std::chrono::milliseconds limit) const;
  // The same for the work of a delete or a paste: no time limit, ended early only by its stop flag.
  [[nodiscard]] std::expected<platform::RunResult, std::string> run(std::string_view command_line, Work work) const;
  // A step of that work with the sentences of `step`, or `cancelled` when its stop flag ended it.
  [[nodiscard]] std::expected<void, std::string> work_step(std::string_view op, std::string_view command_line, Work work,
                                                           std::string_view cancelled) const;

private:
  ShellRoute(bool wsl, std::string host) : wsl_(wsl), host_(std::move(host)) {}
  bool wsl_;
  std::string host_;
};

}  // namespace bq::filer
