#include "transfer/transfer_paths.hpp"

#include <random>

#include <fmt/format.h>

#include "transfer/progress.hpp"

namespace bq::transfer {
namespace {

std::string partial_name() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return fmt::format(".brisquel-part-{:016x}", random());
}

}  // namespace

std::filesystem::path partial_path(const std::filesystem::path& target) {
  return target.parent_path() / partial_name();
}

std::string partial_remote_path(std::string_view target) {
  const auto slash = target.rfind('/');
  return std::string(slash == std::string_view::npos ? "" : target.substr(0, slash + 1)) + partial_name();
}

std::string join_remote(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return fmt::format("{}{}", dir, name);
  return fmt::format("{}/{}", dir, name);
}

bool is_safe_remote_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const unsigned char c : name)
    if (c == '/' || c < 0x20 || c == 0x7f) return false;
  return true;
}

std::string escape_name(std::string_view name) {
  std::string out;
  for (const unsigned char c : name) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
    else out += static_cast<char>(c);
  }
  return valid_utf8(out);
}

}  // namespace bq::transfer
