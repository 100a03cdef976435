/*
 * Answers who the current user is and where their home lies, asking the environment first and the
 * passwd database second. An environment value that is not valid UTF-8 counts as unset. The path
 * form and the tilde expansion both build on the home lookup and hand on its error.
 */
#include "platform/home.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "base/try.hpp"
#include "base/utf8.hpp"
#include "base/messages.hpp"

namespace bq::platform {
namespace {

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || !base::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

// The strings in the result point into `buffer`, so the caller keeps it alive and unchanged while
// using them. An entry that does not fit in 16384 bytes gives nullopt.
std::optional<passwd> passwd_entry(std::string& buffer) {
  passwd pw{};
  passwd* found = nullptr;
  buffer.resize(16384);
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
  return pw;
}

}  // namespace

std::expected<std::string, std::string> get_user_home_dir() {
  if (auto home = env_text("HOME"); home && !home->empty() && home->front() == '/') return *home;
  std::string buffer;
  if (auto pw = passwd_entry(buffer); pw && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') return std::string(pw->pw_dir);
  return std::unexpected(base::text(base::Msg::HomeDirUnknown));
}

std::expected<std::filesystem::path, std::string> home_dir() {
  return std::filesystem::path(BQ_TRY(get_user_home_dir()));
}

std::expected<std::string, std::string> expand_tilde(std::string_view path) {
  if (path.empty() || path.front() != '~') return std::string(path);
  if (path.size() > 1 && path[1] != '/') return std::string(path);
  // With home /home/u, "~" leaves an empty rest and gives "/home/u", while "~/a" gives
  // "/home/u/a".
  return BQ_TRY(get_user_home_dir()) + std::string(path.substr(1));
}

std::string get_os_username() {
  if (auto v = env_text("USER")) return *v;
  if (auto v = env_text("USERNAME")) return *v;
  std::string buffer;
  if (auto pw = passwd_entry(buffer); pw && pw->pw_name != nullptr) return pw->pw_name;
  return "unknown";
}

}  // namespace bq::platform
