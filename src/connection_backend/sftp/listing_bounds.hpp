#pragma once
// The bounds of one folder listing, the same on every SFTP route. A listing is held whole until it is
// answered, and a server may list without end or fill every packet with one long name: past either
// bound the listing is refused, and what it had gathered is let go.
#include <cstddef>
#include <string>
#include <vector>

#include "connection_backend/sftp/sftp_error.hpp"
#include "connection_backend/sftp/sftp_reply.hpp"

namespace bq::sftp {

inline constexpr std::size_t kMaxListingEntries = 1'000'000;
inline constexpr std::size_t kMaxListingNameBytes = std::size_t{64} << 20;  // names and long names together

class ListingBounds {
public:
  explicit ListingBounds(std::string path) : path_(std::move(path)) {}
  // Counts one READDIR's entries; a Limit error once the listing holds more than either bound.
  [[nodiscard]] SftpResult<void> take(const std::vector<NameEntry>& batch);

private:
  std::string path_;
  std::size_t entries_ = 0;
  std::size_t name_bytes_ = 0;
};

}  // namespace bq::sftp
