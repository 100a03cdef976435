/*
 * Finds the user's home directory and login name, expands a leading tilde and splits command
 * output into lines. Environment variables are asked first and count only when they hold valid
 * UTF-8; the password database is the fallback. The path form and the tilde expansion both go
 * through the one home lookup, so its error reaches their callers unchanged. Nothing is cached:
 * each call looks again.
 */
#include "lib/home.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <optional>

namespace bq::lib {
namespace {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    // 0x7F >> len keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. C3
    // A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest value that needs each length, indexed by len, so overlong forms fail: C0 80
    // decodes to 0, which is below 0x80.
    static constexpr std::array<std::uint32_t, 5> kMin = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || !valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

// The result's pointers lead into `buffer`, so the caller keeps it alive and unchanged while
// reading them. An entry that does not fit in 16384 bytes counts as not found.
std::optional<passwd> passwd_entry(std::string& buffer) {
  passwd pw{};
  passwd* found = nullptr;
  buffer.resize(16384);
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
  return pw;
}

// Decodes one UTF-8 code point at s[i] (s is assumed valid enough; bad bytes count as themselves).
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto c = static_cast<unsigned char>(s[i]);
  // A bad lead byte gets length 1 here, not 0 as in valid_utf8, so the loops in trim_unicode
  // always move on.
  len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (i + len > s.size()) len = 1;
  if (len == 1) return c;
  std::uint32_t cp = c & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Returns a view into `s`, empty when all of it is white space. For " a b " begin is 1 and end
// stops at 4, which gives "a b" with its inner space kept.
std::string_view trim_unicode(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t len = 0;
    if (!is_white_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  // Walk forward remembering where the last non-space code point ended.
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    std::size_t len = 0;
    const bool space = is_white_space(decode_at(s, i, len));
    i += len;
    if (!space) end = i;
  }
  return s.substr(begin, end - begin);
}

}  // namespace

std::expected<std::string, std::string> get_user_home_dir() {
  // A relative or empty HOME is passed over, so a returned home always starts with '/'.
  if (auto home = env_text("HOME"); home && !home->empty() && home->front() == '/') return *home;
  std::string buffer;
  if (auto pw = passwd_entry(buffer); pw && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') return std::string(pw->pw_dir);
  return std::unexpected(std::string(kHomeError));
}

std::expected<std::filesystem::path, std::string> home_dir() {
  auto text = get_user_home_dir();
  if (!text) return std::unexpected(text.error());
  return std::filesystem::path(*text);
}

// Only "~" and "~/..." are expanded: with HOME=/home/u, "~/x" becomes "/home/u/x", while "~bob/x"
// comes back as it is.
std::expected<std::string, std::string> expand_tilde(std::string_view path) {
  if (path.empty() || path.front() != '~') return std::string(path);
  if (path.size() > 1 && path[1] != '/') return std::string(path);
  auto home = get_user_home_dir();
  if (!home) return std::unexpected(home.error());
  return *home + std::string(path.substr(1));
}

std::string get_os_username() {
  if (auto v = env_text("USER")) return *v;
  if (auto v = env_text("USERNAME")) return *v;
  std::string buffer;
  if (auto pw = passwd_entry(buffer); pw && pw->pw_name != nullptr) return pw->pw_name;
  return "unknown";
}

std::vector<std::string> collect_output_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // `<=` allows a last pass at the very end of the text; its piece is empty and is dropped.
  while (start <= text.size()) {
    const auto nl = text.find('\n', start);
    const auto piece = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // Carriage returns count as white space, so "a\r\n\n b" gives "a" and "b".
    if (auto trimmed = trim_unicode(piece); !trimmed.empty()) lines.emplace_back(trimmed);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

}  // namespace bq::lib
