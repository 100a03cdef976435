#include "transfer/transfer_paths.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "transfer/progress.hpp"

namespace bq::transfer {
namespace {

constexpr std::string_view kPartSuffix = "brisquel-part";

// Whether the name has an extension in the usual sense: a dot after its first character.
bool has_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0;
}

std::string partial_name(std::string_view name) {
  return fmt::format("{}{}.{}", name, has_extension(name) ? "" : ".", kPartSuffix);
}

}  // namespace

std::filesystem::path partial_path(const std::filesystem::path& target) {
  return target.parent_path() / partial_name(target.filename().string());
}

std::string partial_remote_path(std::string_view target) {
  const auto slash = target.rfind('/');
  const auto name = slash == std::string_view::npos ? target : target.substr(slash + 1);
  return std::string(target.substr(0, target.size() - name.size())) + partial_name(name);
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
  return base::decode_lossy(out);
}

}  // namespace bq::transfer
