/*
 * Clears a folder of partial files that earlier runs left in it. A sweep claims the folder under
 * the lock, then lists it and unlinks entries that pass the type, owner, age and name tests.
 */
#include "transfer/local_partials.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/dir_entries.hpp"

namespace bq::transfer {

// The prefix plus exactly 16 lowercase hex digits; a capital "A" or a longer tail makes it some
// other file.
bool is_partial_name(std::string_view name) {
  constexpr std::string_view kPrefix = ".brisquel-part-";
  constexpr std::size_t kHex = 16;
  if (name.size() != kPrefix.size() + kHex || !name.starts_with(kPrefix)) return false;
  for (const char c : name.substr(kPrefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void LocalPartials::sweep(const std::filesystem::path& dir) {
  std::error_code ec;
  const auto key = std::filesystem::weakly_canonical(dir, ec).string();
  {
    std::lock_guard lock(mutex_);
    // Claimed before it is listed, so a failed listing is not tried again in this run.
    if (!swept_.insert(ec ? dir.string() : key).second) return;
  }
  auto listing = platform::read_directory(dir.string());
  if (!listing) return;
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(began_.time_since_epoch()).count();
  for (const auto& child : listing->children) {
    if (!child.have_metadata || !S_ISREG(child.mode) || child.uid != ::getuid()) continue;
    if (child.modified >= before || !is_partial_name(child.name)) continue;
    ::unlink((dir / child.name).c_str());
  }
}

}  // namespace bq::transfer
