#pragma once
// The shared states, registered once at start-up and looked up by type (or by an argument name).
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace bq::lib {

class StateRegistry {
public:
  template <class T>
  void put(std::shared_ptr<T> state, std::vector<std::string> arg_names = {}) {
    std::lock_guard lock(mutex_);
    by_type_[std::type_index(typeid(T))] = state;
    for (auto& n : arg_names) by_name_.emplace(std::move(n), std::type_index(typeid(T)));
  }

  // Null when the type was never registered.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = by_type_.find(std::type_index(typeid(T)));
    return it == by_type_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  bool has_arg(std::string_view arg_name) const {
    std::lock_guard lock(mutex_);
    auto it = by_name_.find(std::string(arg_name));
    return it != by_name_.end() && by_type_.contains(it->second);
  }

private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> by_type_;
  std::map<std::string, std::type_index, std::less<>> by_name_;
};

}  // namespace bq::lib
