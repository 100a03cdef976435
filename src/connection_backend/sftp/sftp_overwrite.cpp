#include "connection_backend/sftp/sftp_overwrite.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "connection_backend/sftp/sftp_copy.hpp"

namespace bq::sftp {
namespace {

SftpResult<void> copy_range(SftpClient& c, const Overwrite& o, std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t at = from; at < to;) {
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(c.read_length(), to - at));
    auto bytes = c.read(o.from, at, want);
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->empty()) return sftp_fail(SftpError::Kind::Protocol, "the new content ended before its length");
    if (auto ok = c.write(o.to, at, *bytes); !ok) return ok;
    at += bytes->size();
  }
  return {};
}

// A server that answers OK and keeps the length would leave old bytes behind the new ones.
SftpResult<void> set_size(SftpClient& c, const std::string& handle, std::uint64_t size) {
  Attrs length;
  length.size = size;
  if (auto ok = c.fsetstat(handle, length); !ok) return ok;
  auto now = c.fstat(handle);
  if (!now) return std::unexpected(now.error());
  if (now->size && *now->size != size) return sftp_fail(SftpError::Kind::Protocol, "the server did not change the file's length");
  return {};
}

}  // namespace

SftpResult<void> overwrite_in_place(SftpClient& c, const Overwrite& o) {
  if (o.new_size > o.old_size) {
    auto grown = copy_range(c, o, o.old_size, o.new_size);
    if (grown && c.extensions().fsync) grown = c.fsync(o.to);
    if (!grown) {
      (void)set_size(c, o.to, o.old_size);
      return grown;
    }
  }
  // All of the new content from the start, requests in flight: what lies past the old length is
  // written again, onto room it has already.
  SftpResult<void> written;
  if (auto copied = copy_remote_file({&c, o.from}, {&c, o.to}, {}); !copied) {
    written = sftp_fail(copied.error().kind == CopyError::Kind::Remote ? SftpError::Kind::Protocol : SftpError::Kind::Io,
                        copied.error().text);
  } else if (*copied != o.new_size) {
    written = sftp_fail(SftpError::Kind::Protocol, "the new content changed while it was copied");
  }
  if (written && o.new_size < o.old_size) written = set_size(c, o.to, o.new_size);
  if (written && c.extensions().fsync) written = c.fsync(o.to);
  if (!written) {
    auto e = written.error();
    e.message = fmt::format("{}; the file was written over only in part", e.message);
    return std::unexpected(e);
  }
  return {};
}

}  // namespace bq::sftp
