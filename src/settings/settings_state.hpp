#pragma once
// The current settings behind one lock. Readers copy what they need and let go at once; nothing does
// file or keyring work under the lock.
#include <atomic>
#include <mutex>
#include <utility>

#include "settings/app_settings.hpp"
#include "terminal_transform/api.hpp"

namespace bq::settings {

class SettingsState {
public:
  SettingsState() { publish_transform(current_); }
  explicit SettingsState(AppSettings initial) : current_(std::move(initial)) { publish_transform(current_); }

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
  void replace(AppSettings next) {
    publish_transform(next);
    std::lock_guard lock(mutex_);
    current_ = std::move(next);
  }

  // The replace rules compiled once per change, for every pane's output transformer.
  std::shared_ptr<const terminal_transform::TransformSettingsCell> transform_settings() const { return transform_; }

  // settings.json existed at start but could not be read: the first save keeps a copy of it first.
  void mark_unreadable_file() { unreadable_file_.store(true); }
  bool unreadable_file_pending() const { return unreadable_file_.load(); }
  void unreadable_file_kept() { unreadable_file_.store(false); }

private:
  void publish_transform(const AppSettings& s) {
    transform_->publish(terminal_transform::make_transform_settings(s.replace_rules, s.ignore_scrollback_clear));
  }

  std::shared_ptr<terminal_transform::TransformSettingsCell> transform_ =
      std::make_shared<terminal_transform::TransformSettingsCell>();
  std::atomic<bool> unreadable_file_{false};
  mutable std::mutex mutex_;
  AppSettings current_;
};

}  // namespace bq::settings
