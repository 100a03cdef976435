/*
 * Builds the names a transfer writes under and judges the ones it receives. SkippedNames::skip
 * asks local_name_problem about a name and keeps a refused path, already escaped, in a list;
 * outcome later turns the lists into one error, so a bad entry need not stop its siblings.
 */
#include "transfer/transfer_paths.hpp"

#include <climits>
#include <random>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "transfer/progress.hpp"

namespace bq::transfer {
namespace {

std::string partial_name() {
  // One generator per thread, seeded on that thread's first call, so concurrent transfers need no
  // lock.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return fmt::format(".brisquel-part-{:016x}", random());
}

}  // namespace

std::filesystem::path partial_path(const std::filesystem::path& target) {
  return target.parent_path() / partial_name();
}

std::string partial_remote_path(std::string_view target) {
  const auto slash = target.rfind('/');
  // The slash stays with the folder part: "/r/a.txt" gives "/r/" plus the new name, and "a.txt"
  // gives the new name alone.
  return std::string(slash == std::string_view::npos ? "" : target.substr(0, slash + 1)) + partial_name();
}

std::string join_remote(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return fmt::format("{}{}", dir, name);
  return fmt::format("{}/{}", dir, name);
}

namespace {
constexpr std::string_view kNotOneName = "not one local name";
constexpr std::string_view kTooLong = "File name too long";
}  // namespace

// The forbidden bytes are passed with their length, 2, since a plain literal would end at the NUL
// and let it through.
std::optional<std::string_view> local_name_problem(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return kNotOneName;
  // This file system takes every other byte, a line break or an escape included; what shows such a
  // name escapes it (escape_name).
  if (name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) return kNotOneName;
  // A file arrives under a partial name of fixed length first, which always fits.
  if (name.size() > NAME_MAX) return kTooLong;
  return std::nullopt;
}

bool SkippedNames::skip(std::string_view path, std::string_view name) {
  const auto problem = local_name_problem(name);
  if (!problem) return false;
  // A name too long says so: the name itself looks like any other.
  names_.push_back(*problem == kTooLong ? fmt::format("{} ({})", escape_name(path), kTooLong) : escape_name(path));
  return true;
}

void SkippedNames::skip_link(std::string_view path) { links_.push_back(escape_name(path)); }

std::expected<void, std::string> SkippedNames::outcome() const {
  if (names_.empty() && links_.empty()) return {};
  const auto listed = [](const std::vector<std::string>& paths) {
    std::string out;
    for (const auto& s : paths) out += (out.empty() ? "" : ", ") + s;
    return out;
  };
  std::string text;
  if (!names_.empty()) text = fmt::format("Skipped remote names that cannot be local file names: {}", listed(names_));
  if (!links_.empty())
    text += fmt::format("{}Skipped links whose target is missing: {}", text.empty() ? "" : "; ", listed(links_));
  return std::unexpected(std::move(text));
}

std::string escape_name(std::string_view name) {
  std::string out;
  // Unsigned, since a UTF-8 byte such as 0xc3 is negative as a signed char and would pass for a
  // control character.
  for (const unsigned char c : name) {
    // Doubled, so a name holding a real backslash and an n reads differently from one holding a
    // line break.
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
    else out += static_cast<char>(c);
  }
  return base::decode_lossy(out);
}

}  // namespace bq::transfer
