/*
 * Folds only the bytes A to Z, by arithmetic and not through the C locale, so UTF-8 bytes stay
 * unchanged and comparison agrees with lowering under every locale.
 */
#include "connection_backend/ssh_config/config_text.hpp"

namespace bq::connection_backend {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace bq::connection_backend
