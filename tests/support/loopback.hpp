#pragma once
// TCP on 127.0.0.1 for tests and benchmarks: a listener on a port the system chose, a port that was
// free a moment ago, and a blocking client connection.
#include <cstdint>

namespace bq::test {

struct LoopbackListener {
  int fd = -1;
  std::uint16_t port = 0;
  LoopbackListener();  // throws std::runtime_error when it cannot listen
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
};

std::uint16_t free_loopback_port();
// A connected socket, or -1 when nothing listens there.
int connect_loopback(std::uint16_t port);

// The size and rounds of a benchmark run (--mb N --rounds N); nothing when it cannot run here (not
// root: the test sshd's sessions), after saying so on stdout.
struct BenchArgs {
  int megabytes = 200;
  int rounds = 3;
};
bool read_bench_args(int argc, char** argv, const char* name, BenchArgs& args);

}  // namespace bq::test
