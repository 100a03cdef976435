/*
 * Sweeps one directory for leftovers of interrupted atomic writes. The sweep lists the directory
 * once, drops entries by type, owner and age from the listing's metadata, and asks the name check
 * last, so a file goes only when all four agree.
 */
#include "platform/stale_temporaries.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/dir_entries.hpp"

namespace bq::platform {

bool is_atomic_temporary_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  constexpr std::size_t kHex = 16;
  // "." + at least one character of the file's name + "." + 16 hex digits + ".tmp"
  if (name.size() < 1 + 1 + 1 + kHex + kSuffix.size() || name.front() != '.' || !name.ends_with(kSuffix)) return false;
  const auto hex = name.substr(name.size() - kSuffix.size() - kHex, kHex);
  if (name[name.size() - kSuffix.size() - kHex - 1] != '.') return false;
  for (const char c : hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::size_t remove_stale_temporaries(const std::filesystem::path& dir, std::chrono::seconds age) {
  auto listing = read_directory(dir.string());
  if (!listing) return 0;  // no such directory: nothing was left there
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch() - age).count();
  std::size_t removed = 0;
  for (const auto& child : listing->children) {
    // Without metadata, type, owner and age are unknown, so the entry stays.
    if (!child.have_metadata || !S_ISREG(child.mode) || child.uid != ::getuid()) continue;
    if (child.modified >= before || !is_atomic_temporary_name(child.name)) continue;
    if (::unlink((dir / child.name).c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace bq::platform
