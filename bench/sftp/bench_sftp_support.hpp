#pragma once
// What the SFTP benchmark stands on: its own sshd on loopback (one cipher, a fresh host key and
// client key), a userspace delay line, file makers and the process's peak memory.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.hpp"

namespace bq::bench {

// Runs argv and throws with its standard error when it does not exit 0.
void run_checked(const std::vector<std::string>& argv);

class BenchSshd {
public:
  explicit BenchSshd(const std::string& cipher);
  ~BenchSshd();
  BenchSshd(const BenchSshd&) = delete;
  BenchSshd& operator=(const BenchSshd&) = delete;

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }  // the listener; each connection is a process below it
  const std::string& user() const { return user_; }
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path work_dir() const { return dir_ / "work"; }
  std::filesystem::path client_key() const { return dir_ / "client_key"; }
  // A known_hosts file naming the server's key at 127.0.0.1:`port` (the server's or a line's port).
  std::filesystem::path known_hosts(std::uint16_t port) const;

private:
  std::filesystem::path dir_;
  std::string user_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// A TCP relay on 127.0.0.1 to `target_port` that holds every chunk for `one_way` in each direction,
// with at most kMaxInFlight bytes held per direction (a bounded line, as a real one is).
class DelayLine {
public:
  static constexpr std::size_t kMaxInFlight = std::size_t{32} << 20;
  DelayLine(std::uint16_t target_port, std::chrono::milliseconds one_way);
  ~DelayLine();
  DelayLine(const DelayLine&) = delete;
  DelayLine& operator=(const DelayLine&) = delete;
  std::uint16_t port() const { return port_; }

private:
  void accept_loop();
  std::uint16_t target_port_;
  std::chrono::milliseconds one_way_;
  std::uint16_t port_ = 0;  // before listener_: its initialiser sets it
  platform::UniqueFd listener_;
  std::atomic<bool> stopping_ = false;
  std::vector<std::jthread> pumps_;
  std::jthread acceptor_;  // keep last
};

// Bytes per second of `bytes` sent through a delay line of `one_way` to a reader that drops them.
double raw_tcp_through(std::chrono::milliseconds one_way, std::uint64_t bytes);

void write_random_file(const std::filesystem::path& path, std::uint64_t bytes);
void make_sparse_file(const std::filesystem::path& path, std::uint64_t bytes);
// Reads the whole file and drops the bytes: it is in the page cache as far as memory allows.
void read_through(const std::filesystem::path& path);
bool same_content(const std::filesystem::path& a, const std::filesystem::path& b);

// A busy loop on every core at the lowest priority, for as long as this lives: the machine's other
// jobs, which take the cores our threads leave idle and whose cache and memory traffic ours shares.
class CpuLoad {
public:
  CpuLoad();
  ~CpuLoad();
  CpuLoad(const CpuLoad&) = delete;
  CpuLoad& operator=(const CpuLoad&) = delete;
  std::size_t loops() const { return pids_.size(); }

private:
  std::vector<pid_t> pids_;
};

// Resets the kernel's record of this process's peak resident size, then reads it (KiB).
void reset_peak_rss();
long peak_rss_kib();

}  // namespace bq::bench
