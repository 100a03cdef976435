#pragma once
// Why a request failed where the server answered with its plain failure status. SFTP version 3 has
// no status for a name that is taken, another filesystem or a full disk, and OpenSSH's server sends
// "Failure" for all three; the client then asks the server what it can see (is the name there? do
// the two folders lie on one filesystem? is there room?) and words the cause. The questions only
// read, so they change nothing, and a cause is given only when the answers show it.
#include <cstdint>
#include <string>

#include "connection_backend/sftp/sftp_error.hpp"

namespace bq::sftp {

class SftpClient;

// A RENAME (or, `replacing`, a posix-rename, which may replace what is at `to`) of `from` to `to`:
// two filesystems, then a name that is taken, then a full disk.
void explain_rename_failure(SftpClient& client, SftpError& error, const std::string& from, const std::string& to,
                            bool replacing);
// A request that makes `path` (MKDIR, SYMLINK, a hard link, an OPEN that creates): the name is
// taken (for a request that must make a new entry: `exclusive`), or the disk has no room for
// another entry.
void explain_create_failure(SftpClient& client, SftpError& error, const std::string& path, bool exclusive = true);
// A WRITE of `length` bytes to `handle`: the disk has less room than that. The error names the file.
void explain_write_failure(SftpClient& client, SftpError& error, const std::string& handle, std::uint64_t length);

// The folder that holds `path`: "." for a bare name, "/" for an entry of the root.
std::string folder_of(const std::string& path);

}  // namespace bq::sftp
