/*
 * Remembers which environment variables this process added itself, so that they can later be told
 * from the user's.
 */
#include "platform/own_environment.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace bq::platform {
namespace {

// Written only before the first thread starts, read afterwards.
std::vector<std::string>& own_names() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void set_own_environment(const char* name, const char* value) {
  // A variable set to an empty text counts as set too, and a second call for one name stops here.
  if (std::getenv(name) != nullptr) return;
  if (::setenv(name, value, 0) == 0) own_names().emplace_back(name);
}

bool is_own_environment(std::string_view name) {
  const auto& names = own_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace bq::platform
