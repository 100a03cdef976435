#pragma once
// How hard the server worked while a transfer ran: the CPU share of its busiest process (the one
// sshd process that encrypts a connection's bytes, or one of its sftp children) and the CPU time of
// all of them. When the busiest is near 100% of a core the server is the transfer's ceiling, whatever
// the client does; the CPU time per GiB shows what each client costs the server for the same bytes.
//
// Every process below the sshd listener is sampled every kEvery from /proc; one that starts meanwhile
// counts from its start, one that ends between two samples loses at most its last kEvery.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace bq::bench {

class ServerLoad {
public:
  static constexpr auto kEvery = std::chrono::milliseconds(50);

  explicit ServerLoad(pid_t listener);  // starts sampling
  ~ServerLoad() = default;
  ServerLoad(const ServerLoad&) = delete;
  ServerLoad& operator=(const ServerLoad&) = delete;

  struct Use {
    double busiest_share = 0;  // the busiest process's CPU time over the time sampled (1.0: a whole core)
    double cpu_seconds = 0;    // CPU time of every process together
  };
  // Stops sampling.
  Use stop();

private:
  void sample();

  pid_t listener_;
  std::chrono::steady_clock::time_point start_;
  long ticks_per_second_;
  std::mutex mutex_;
  std::map<pid_t, std::pair<long, long>> ticks_;  // first and last CPU ticks seen of each process
  std::jthread sampler_;                          // keep last
};

}  // namespace bq::bench
