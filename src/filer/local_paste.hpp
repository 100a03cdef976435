#pragma once
// Copy and move of one clipboard entry on this machine's own file system. A copy never writes into
// an entry that is there: each file, link or new folder is copied by `cp -R -P` under a fresh hidden
// name beside its target and renamed over it once whole, so a copy that fails (a full disk, a
// cancel) leaves the old entry as it was and no shortened copy under any name. A folder that is
// already there is merged into, entry by entry, the same way.
#include <expected>
#include <string>

#include "filer/paste_plan.hpp"
#include "filer/runners.hpp"

namespace bq::filer {

// `dest` as the paste trimmed it, a leading "~" still to expand.
[[nodiscard]] std::expected<void, std::string> local_copy(const PasteEntry& e, const std::string& dest, Work work);
// One rename; refuses a target that is the source itself under another name (a hard link of it).
[[nodiscard]] std::expected<void, std::string> local_move(const PasteEntry& e, const std::string& dest);

}  // namespace bq::filer
