/*
 * Sets up the surroundings of an SFTP measurement and tears them down again through destructors. A
 * BenchSshd makes keys and a configuration in a temporary directory and runs sshd on a loopback
 * port; a client connects there directly or to the port of a DelayLine, whose accept thread starts
 * two pump threads per connection, one for each direction. raw_tcp_through sends plain bytes
 * through such a line, which gives a figure without SSH. The remaining functions make and compare
 * files, keep the cores busy and read the process's peak memory.
 */
#include "bench_sftp_support.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/spawn.hpp"

namespace bq::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reads to the end of the stream instead of asking for a size first, which matters for /proc
// files, whose reported size is 0. A file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The zeroed address leaves sin_port at 0, so the kernel picks an unused port, and getsockname
// then tells which one. Connections complete in the backlog before anyone calls accept.
platform::UniqueFd listen_loopback(std::uint16_t& port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 16) != 0)
    throw std::runtime_error("cannot listen on loopback");
  socklen_t len = sizeof addr;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

platform::UniqueFd connect_loopback(std::uint16_t port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error(fmt::format("cannot connect to 127.0.0.1:{}", port));
  // Without this, Nagle's algorithm could hold back small writes and add a delay of its own to the
  // measured one.
  const int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// The listener is a temporary that closes at once, leaving the number free for sshd to bind.
std::uint16_t free_port() {
  std::uint16_t port = 0;
  listen_loopback(port);
  return port;
}

// A successful probe connection is closed immediately; only the fact that it was accepted counts.
bool wait_for_port(std::uint16_t port, std::chrono::seconds limit) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    try {
      connect_loopback(port);
      return true;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // sshd is still starting: poll again
    }
  }
  return false;
}

// One direction of a delay line: chunks read from `from` are written to `to` `one_way` later.
void pump(int from, int to, std::chrono::milliseconds one_way, const std::atomic<bool>& stopping) {
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
  };
  // The calling thread reads and the writer thread sends. The writer is declared after the state
  // it shares, so on return it is joined before the mutex and the queue are destroyed.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Chunk> queue;
  // Bytes received but not yet sent on, including the chunk the writer has already taken off the
  // queue. With 32 MiB held for 50 ms, one direction carries at most about 640 MiB/s.
  std::size_t held = 0;
  bool ended = false;
  std::jthread writer([&] {
    for (;;) {
      Chunk chunk;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !queue.empty() || ended; });
        // The wait ended with nothing queued, so `ended` is set. Testing the queue first means
        // chunks still waiting at end of input are delivered before the writer stops.
        if (queue.empty()) break;
        chunk = std::move(queue.front());
        queue.pop_front();
      }
      // Slept without the lock, so the reader keeps queueing meanwhile. Due times rise in queue
      // order, so delays overlap: chunks read at 0 and 1 ms on a 50 ms line leave at 50 and 51 ms.
      std::this_thread::sleep_until(chunk.due);  // the line's delay itself
      std::size_t at = 0;
      while (at < chunk.bytes.size()) {
        const ssize_t n = ::send(to, chunk.bytes.data() + at, chunk.bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      std::lock_guard lock(mutex);
      held -= chunk.bytes.size();
      changed.notify_all();
      if (at < chunk.bytes.size()) break;
    }
    ::shutdown(to, SHUT_WR);
  });
  std::string buffer(256 * 1024, '\0');
  while (!stopping) {
    {
      std::unique_lock lock(mutex);
      // Not reading is what pushes back on the sender: the socket buffers fill and TCP slows it
      // down.
      changed.wait(lock, [&] { return held < DelayLine::kMaxInFlight; });
    }
    const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    std::lock_guard lock(mutex);
    queue.push_back({Clock::now() + one_way, buffer.substr(0, static_cast<std::size_t>(n))});
    held += static_cast<std::size_t>(n);
    changed.notify_all();
  }
  {
    std::lock_guard lock(mutex);
    // Set under the lock so that the change cannot fall between the writer's test of its condition
    // and its going to sleep, which would lose the wake-up.
    ended = true;
  }
  changed.notify_all();
}

}  // namespace

// argv must not be empty: argv[0] is the name shown in both messages.
void run_checked(const std::vector<std::string>& argv) {
  auto r = platform::run_capture(argv);
  if (!r) throw std::runtime_error(fmt::format("{} could not start: {}", argv[0], r.error()));
  if (!r->ok()) throw std::runtime_error(fmt::format("{} failed: {}", argv[0], r->err));
}

BenchSshd::BenchSshd(const std::string& cipher) {
  std::string tmpl = "/tmp/bq-bench-sftp-XXXXXX";
  // mkdtemp replaces the X characters in place, so tmpl holds the real path afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  fs::create_directories(work_dir());
  const passwd* pw = ::getpwuid(::getuid());
  if (pw == nullptr) throw std::runtime_error("no passwd entry for the current user");
  user_ = pw->pw_name;
  // As root, sshd needs its privilege separation directory to exist, which is /run/sshd on
  // Debian-like systems.
  if (::geteuid() == 0) fs::create_directories("/run/sshd");
  run_checked({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", (dir_ / "host_key").string()});
  run_checked({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", client_key().string()});
  // The client key is the one key this server accepts for a login.
  fs::copy_file(client_key().string() + ".pub", dir_ / "authorized_keys");
  port_ = free_port();
  // internal-sftp: no login shell starts per channel, for either client.
  std::ofstream(dir_ / "sshd_config") << fmt::format(
      "ListenAddress 127.0.0.1:{}\nHostKey {}\nAuthorizedKeysFile {}\nPidFile none\nStrictModes no\nUsePAM no\n"
      "PasswordAuthentication no\nKbdInteractiveAuthentication no\nPubkeyAuthentication yes\n"
      "PermitRootLogin prohibit-password\nCiphers {}\nMaxSessions 10\nUseDNS no\nLogLevel ERROR\n"
      "Subsystem sftp internal-sftp\n",
      port_, (dir_ / "host_key").string(), (dir_ / "authorized_keys").string(), cipher);
  // These strings are built before the fork so that the child has nothing to allocate between fork
  // and exec.
  const std::string sshd = "/usr/sbin/sshd", config = (dir_ / "sshd_config").string(), log = (dir_ / "sshd.log").string();
  pid_ = ::fork();
  // The child leads a process group of its own, which lets the destructor signal the group by the
  // negated pid.
  if (pid_ == 0) {
    ::setpgid(0, 0);
    // -D keeps sshd from detaching, so pid_ stays the listener's pid. -E sends its messages to the
    // file quoted when the start fails.
    execl(sshd.c_str(), sshd.c_str(), "-D", "-f", config.c_str(), "-E", log.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec fails; _exit skips the exit handlers and stream flushes inherited
    // from the parent.
    _exit(127);
  }
  if (pid_ < 0 || !wait_for_port(port_, std::chrono::seconds(10)))
    throw std::runtime_error("sshd did not start: " + slurp(dir_ / "sshd.log"));
}

BenchSshd::~BenchSshd() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// Entries for a port other than 22 have the form [host]:port, so a client going through a
// DelayLine needs an entry with the line's port although the key is the same. Each port gets its
// own file.
fs::path BenchSshd::known_hosts(std::uint16_t port) const {
  const auto path = dir_ / fmt::format("known_hosts_{}", port);
  const auto key = slurp(dir_ / "host_key.pub");
  std::ofstream(path, std::ios::trunc) << fmt::format("[127.0.0.1]:{} {}", port, key);
  return path;
}

DelayLine::DelayLine(std::uint16_t target_port, std::chrono::milliseconds one_way)
    : target_port_(target_port), one_way_(one_way), listener_(listen_loopback(port_)),
      acceptor_([this] { accept_loop(); }) {}

// The order matters. The shutdown makes a blocked accept4 return, and the acceptor is joined
// before pumps_ is touched, because it appends there without a lock. Clearing joins the pumps, and
// one blocked in recv returns only when its peer ends the connection, so clients should close
// theirs before the line goes.
DelayLine::~DelayLine() {
  stopping_ = true;
  ::shutdown(listener_.get(), SHUT_RDWR);
  acceptor_.join();
  pumps_.clear();
}

void DelayLine::accept_loop() {
  while (!stopping_) {
    platform::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) return;
    const int one = 1;
    ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Both pumps use both sockets, so ownership is shared and a descriptor stays open until the
    // two directions are finished with it.
    auto server = std::make_shared<platform::UniqueFd>(connect_loopback(target_port_));
    auto near = std::make_shared<platform::UniqueFd>(std::move(client));
    pumps_.emplace_back([this, near, server] { pump(near->get(), server->get(), one_way_, stopping_); });
    pumps_.emplace_back([this, near, server] { pump(server->get(), near->get(), one_way_, stopping_); });
  }
}

double raw_tcp_through(std::chrono::milliseconds one_way, std::uint64_t bytes) {
  std::uint16_t sink_port = 0;
  auto sink = listen_loopback(sink_port);
  std::jthread reader([&] {
    platform::UniqueFd in(::accept4(sink.get(), nullptr, nullptr, SOCK_CLOEXEC));
    std::string buffer(1 << 20, '\0');
    while (::recv(in.get(), buffer.data(), buffer.size(), 0) > 0) {
    }
  });
  try {
    // Declared before `out`, so `out` closes first on every way out of the block and the line's
    // destructor can join its pumps.
    DelayLine line(sink_port, one_way);
    auto out = connect_loopback(line.port());
    const std::string block(1 << 20, 'x');
    const auto t = Clock::now();
    for (std::uint64_t sent = 0; sent < bytes;) {
      const ssize_t n = ::send(out.get(), block.data(), std::min<std::uint64_t>(block.size(), bytes - sent), MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("raw TCP send failed");
      sent += static_cast<std::uint64_t>(n);
    }
    ::shutdown(out.get(), SHUT_WR);
    // The reader sees end of stream only after the last delayed chunk, so the time includes the
    // delay as well as the sending.
    reader.join();  // everything has passed the line
    return static_cast<double>(bytes) / std::chrono::duration<double>(Clock::now() - t).count();
  } catch (...) {
    ::shutdown(sink.get(), SHUT_RDWR);  // the reader's accept returns
    throw;
  }
}

// The fixed seed gives the same bytes on every run. Blocks are 131072 words of 8 bytes, 1 MiB; a
// 1.5 MiB file takes one whole block and half of the next.
void write_random_file(const fs::path& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::mt19937_64 rng(42);
  std::vector<std::uint64_t> block(1 << 17);
  for (std::uint64_t done = 0; done < bytes;) {
    for (auto& v : block) v = rng();
    const auto n = std::min<std::uint64_t>(block.size() * 8, bytes - done);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    done += n;
  }
}

// resize_file needs an existing file, hence the empty one first. The extended range reads as zeros
// and takes no data blocks where the filesystem supports holes.
void make_sparse_file(const fs::path& path, std::uint64_t bytes) {
  std::ofstream(path, std::ios::trunc).close();
  fs::resize_file(path, bytes);
}

void read_through(const fs::path& path) {
  platform::UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::vector<char> buffer(1 << 20);
  while (::read(in.get(), buffer.data(), buffer.size()) > 0) {
  }
}

bool same_content(const fs::path& a, const fs::path& b) {
  if (fs::file_size(a) != fs::file_size(b)) return false;
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::string bx(1 << 20, '\0'), by(1 << 20, '\0');
  // The last, short read sets the stream's fail state, but its bytes are still compared before the
  // loop test ends the loop. Two empty files compare equal.
  while (x && y) {
    x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
    y.read(by.data(), static_cast<std::streamsize>(by.size()));
    if (x.gcount() != y.gcount() || std::memcmp(bx.data(), by.data(), static_cast<std::size_t>(x.gcount())) != 0) return false;
  }
  return true;
}

CpuLoad::CpuLoad() {
  const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
  for (long i = 0; i < cores; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setpriority(PRIO_PROCESS, 0, 19);
      // The volatile counter keeps the compiler from dropping the loop; the child stays in it
      // until it is killed.
      for (volatile std::uint64_t spin = 0;; spin = spin + 1) {
      }
    }
    if (pid > 0) pids_.push_back(pid);
  }
}

CpuLoad::~CpuLoad() {
  // All are signalled before any is waited for, so no loop runs on while another is reaped.
  for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
  for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
}

// Writing 5 to clear_refs makes Linux set the peak back to the current resident size.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

long peak_rss_kib() {
  std::istringstream status(slurp("/proc/self/status"));
  for (std::string line; std::getline(status, line);) {
    // For "VmHWM:   12345 kB", stol skips the blanks after the colon and stops at the unit, giving
    // 12345. The result is -1 when no such line exists.
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace bq::bench
