#include "lib/owned_threads.hpp"

#include <system_error>

#include "base/diag.hpp"
#include "lib/guarded_run.hpp"

namespace bq::lib {

OwnedThreads::~OwnedThreads() { stop_and_join(); }

bool OwnedThreads::start(std::string_view op, Body body) {
  std::list<Entry> done;  // joined after the lock: they have returned, or are about to
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  for (auto it = entries_.begin(); it != entries_.end();) {
    const auto next = std::next(it);
    if (it->finished) done.splice(done.end(), entries_, it);
    it = next;
  }
  entries_.emplace_back();
  const auto entry = std::prev(entries_.end());
  try {
    // The list's nodes stay where they are when spliced, so the entry outlives any move between lists.
    entry->thread = std::jthread([this, entry, op = std::string(op), body = std::move(body)](std::stop_token stop) mutable {
      guarded_run(op, [&] { body(std::move(stop)); });
      body = nullptr;  // what the body holds goes before its owner learns that it has finished
      std::lock_guard finished(mutex_);
      entry->finished = true;
      finished_.notify_all();
    });
  } catch (const std::system_error& e) {
    entries_.erase(entry);
    base::diag(op, std::string("failed to spawn thread: ") + e.what());
    return false;
  }
  return true;
}

void OwnedThreads::stop_and_join() {
  std::list<Entry> all;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    all.splice(all.end(), entries_);
    for (auto& entry : all) entry.thread.request_stop();
  }
  // Each finishing body still marks its own entry, now in `all`, under the lock: join after releasing it.
  for (auto& entry : all) {
    if (entry.thread.joinable()) entry.thread.join();
  }
}

std::size_t OwnedThreads::running() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& entry : entries_) n += entry.finished ? 0 : 1;
  return n;
}

bool OwnedThreads::wait_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return finished_.wait_for(lock, timeout, [this] {
    for (const auto& entry : entries_) {
      if (!entry.finished) return false;
    }
    return true;
  });
}

}  // namespace bq::lib
