/*
 * Keeps running totals over the batches of one listing and refuses it once either total passes its
 * bound.
 */
#include "connection_backend/sftp/listing_bounds.hpp"

#include <fmt/format.h>

#include "base/one_line.hpp"

namespace bq::sftp {

SftpResult<void> ListingBounds::take(const std::vector<NameEntry>& batch) {
  entries_ += batch.size();
  for (const auto& e : batch) name_bytes_ += e.name.size() + e.longname.size();
  // Checked after the whole batch is counted; exactly 1,000,000 entries still pass.
  if (entries_ > kMaxListingEntries) {
    return sftp_fail(SftpError::Kind::Limit, fmt::format("the folder {} lists more than {} entries; the listing is refused",
                                                         base::one_line(path_), kMaxListingEntries));
  }
  if (name_bytes_ > kMaxListingNameBytes) {
    // The shift turns bytes into MiB: 67108864 >> 20 is 64.
    return sftp_fail(SftpError::Kind::Limit, fmt::format("the folder {} lists more than {} MiB of names; the listing is refused",
                                                         base::one_line(path_), kMaxListingNameBytes >> 20));
  }
  return {};
}

}  // namespace bq::sftp
