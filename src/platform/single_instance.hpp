#pragma once
// One running copy per user data directory: a flock on a lock file in the private runtime directory,
// plus a Unix socket there through which a second launch asks the first to raise its window.
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace bq::platform {

class SingleInstance {
public:
  enum class Role { First, Second };
  // First: we hold the lock and listen; `on_raise` runs (on a listener thread) when a later copy starts.
  // Second: another copy holds the lock and was asked to raise its window; this copy should exit 0.
  [[nodiscard]] static std::expected<std::unique_ptr<SingleInstance>, std::string> acquire(std::function<void()> on_raise, Role& role);
  ~SingleInstance();
  struct State;

private:
  SingleInstance() = default;
  std::shared_ptr<State> state_;
};

}  // namespace bq::platform
