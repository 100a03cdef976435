#pragma once
// A file written over in place on an SFTP server, from a whole copy of the new content that is
// already there: the file keeps what a rename would lose (its owner, ACL, extended attributes, other
// names, the file a link names). The file grows first, so a full disk is met while the old bytes are
// all still there and the file goes back to its old length; only then are the old bytes overwritten,
// which takes no new room on a disk that writes in place.
#include <cstdint>
#include <string>

#include "connection_backend/sftp/sftp_client.hpp"

namespace bq::sftp {

struct Overwrite {
  std::string from;  // the whole new content, open for reading
  std::string to;    // the file written over, open for writing
  std::uint64_t old_size = 0, new_size = 0;
};

// The bytes pass through here, each WRITE confirmed by the server (its copy-data extension does not
// report a short write on a full disk). A failure before the old bytes are touched leaves the old
// file whole; one after them says that the file was written in part.
[[nodiscard]] SftpResult<void> overwrite_in_place(SftpClient& client, const Overwrite& o);

}  // namespace bq::sftp
