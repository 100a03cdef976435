#pragma once
// The threads that one object starts and owns. Each body gets a stop token and runs under
// guarded_run; one that has finished is joined when the next one starts, and stop_and_join() (the
// destructor too) asks every one to stop and waits for them all. A body that can block on a peer
// must wake on its token (a std::stop_callback that shuts its socket or signals its eventfd) or
// wait only a bounded time, so that its owner's end never hangs.
//
// The owner must outlive its threads: a body never holds the last reference to the object whose
// OwnedThreads run it, since a thread cannot join itself.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace bq::lib {

class OwnedThreads {
public:
  using Body = std::move_only_function<void(std::stop_token)>;

  OwnedThreads() = default;
  ~OwnedThreads();
  OwnedThreads(const OwnedThreads&) = delete;
  OwnedThreads& operator=(const OwnedThreads&) = delete;

  // Runs `body` on a thread of its own; a failure is one diagnostic line tagged `op`. False, with the
  // body destroyed unrun, when no thread can be started or the set has been stopped.
  [[nodiscard]] bool start(std::string_view op, Body body);
  // Asks every thread to stop and waits for all of them; later starts are refused. Never called
  // from one of the set's own threads.
  void stop_and_join();
  // Threads whose body has not returned yet.
  std::size_t running() const;
  // Waits until no body is running; false when `timeout` passed first.
  bool wait_idle(std::chrono::milliseconds timeout) const;

private:
  struct Entry {
    std::jthread thread;
    bool finished = false;
  };

  mutable std::mutex mutex_;  // guards entries_ and closed_; never held while joining
  mutable std::condition_variable finished_;
  std::list<Entry> entries_;
  bool closed_ = false;
};

}  // namespace bq::lib
