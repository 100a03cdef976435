/*
 * Small process-wide controls: the immediate exit, the SIGPIPE setting and the descriptor limit.
 */
#include "platform/process_exit.hpp"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace bq::platform {
void exit_now(int code) {
  // _Exit need not write out stdio buffers, so pending output could be lost without these two
  // calls.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);  // unchanged on failure: the old limit still works
}
}  // namespace bq::platform
