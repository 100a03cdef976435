#pragma once
// The current settings behind one lock. Readers copy what they need and let go at once; nothing does
// file or keyring work under the lock. What is derived from the settings (the output transformer's
// compiled rules) follows them through a listener instead of being built here.
#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "settings/app_settings.hpp"

namespace bq::settings {

class SettingsState {
public:
  using Listener = std::function<void(const AppSettings&)>;

  SettingsState() = default;
  explicit SettingsState(AppSettings initial) : current_(std::move(initial)) {}

  AppSettings copy() const {
    std::lock_guard lock(mutex_);
    return current_;
  }
  // Reads a part under the lock: state.read([](const AppSettings& s) { return s.replace_rules; }).
  template <class F>
  auto read(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(current_);
  }
  // Listeners hear of the new settings before copy() and read() return them, one after another in
  // the order they subscribed, with no lock held.
  void replace(AppSettings next) {
    for (const auto& listener : listeners()) listener(next);
    std::lock_guard lock(mutex_);
    current_ = std::move(next);
  }

  // Runs `listener` at once with the current settings, then with every replacement.
  void subscribe(Listener listener) {
    {
      std::lock_guard lock(listeners_mutex_);
      listeners_.push_back(listener);
    }
    listener(copy());
  }

  // settings.json existed at start but could not be read: the first save keeps a copy of it first.
  void mark_unreadable_file() { unreadable_file_.store(true); }
  bool unreadable_file_pending() const { return unreadable_file_.load(); }
  void unreadable_file_kept() { unreadable_file_.store(false); }

private:
  std::vector<Listener> listeners() const {
    std::lock_guard lock(listeners_mutex_);
    return listeners_;
  }

  mutable std::mutex listeners_mutex_;  // guards listeners_ only; never held while one runs
  std::vector<Listener> listeners_;
  std::atomic<bool> unreadable_file_{false};
  mutable std::mutex mutex_;
  AppSettings current_;
};

}  // namespace bq::settings
