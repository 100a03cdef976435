/*
 * Opens IPv4 TCP sockets on the loopback address for tests, and reads the arguments of benchmarks.
 */
#include "support/loopback.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace bq::test {

namespace {
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}
}  // namespace

// Binding to port 0 makes the system choose a port, which getsockname then reads back into the
// address.
LoopbackListener::LoopbackListener() {
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto a = loopback(0);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    // The destructor doesn't run for an object whose constructor throws, so the socket is closed
    // before this.
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(a.sin_port);
}

LoopbackListener::~LoopbackListener() { ::close(fd); }

// The temporary listener closes as this returns, so the port is free but not reserved, and another
// process may take it first.
std::uint16_t free_loopback_port() { return LoopbackListener().port; }

int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto a = loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads flag and value in pairs: "--mb 50 --rounds 2" is visited at 1 and 3. Unknown pairs and a
// last flag without a value are ignored.
bool read_bench_args(int argc, char** argv, const char* name, BenchArgs& args) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mb") == 0) args.megabytes = std::stoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) args.rounds = std::stoi(argv[i + 1]);
  }
  if (::geteuid() == 0) return true;
  std::printf("%s: needs root (the test sshd's sessions); nothing measured\n", name);
  return false;
}

}  // namespace bq::test
