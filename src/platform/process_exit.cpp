#include "platform/process_exit.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace bq::platform {
void exit_now(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }
}  // namespace bq::platform
