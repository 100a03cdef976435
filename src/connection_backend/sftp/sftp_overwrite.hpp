#pragma once
// A file written over in place on an SFTP server, from a whole copy of the new content that is
// already there: the file keeps what a rename would lose (its owner, ACL, extended attributes, other
// names, the file a link names). Both files are measured through their open handles when the fill
// starts, never from what a listing or a STAT said before (a server may leave the size out, or the
// file may have grown meanwhile), and where the server gives no size the length is read off the file
// itself. The file grows first, so a full disk is met while the old bytes are all still there and the
// file goes back to its old length; only then are the old bytes overwritten, which takes no new room
// on a disk that writes in place; last the file is cut to the new length and that length checked.
#include <cstdint>
#include <functional>
#include <string>

#include "connection_backend/sftp/sftp_client.hpp"

namespace bq::sftp {

struct Overwrite {
  std::string from;  // the whole new content, open for reading
  std::string to;    // the file written over, open for writing
  std::uint64_t new_size = 0;  // the new content's length, as it was written
  // Called once every check that can fail before the file changes has passed, just before it does:
  // where the write is recorded so that a kill from here on can be finished later.
  std::function<void()> before_change;
  // Set true by a failure that left the file written over only in part (else the old file is whole).
  bool* in_part = nullptr;
};

// Where the server copies within itself (its copy-data extension), the bytes stay there: the growth
// is confirmed by the file's length and synced before any old byte is overwritten. Otherwise they
// pass through here, each WRITE confirmed.
[[nodiscard]] SftpResult<void> overwrite_in_place(SftpClient& client, const Overwrite& o);

// The length of the file behind `handle`: FSTAT's size, or where the server leaves it out, the
// first offset a READ finds at the end (through another handle when this one may not read).
[[nodiscard]] SftpResult<std::uint64_t> measured_length(SftpClient& client, const std::string& handle, std::uint64_t hint);

}  // namespace bq::sftp
