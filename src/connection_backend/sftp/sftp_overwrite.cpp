#include "connection_backend/sftp/sftp_overwrite.hpp"

#include <algorithm>

#include <fmt/format.h>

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

SftpResult<void> set_size(SftpClient& c, const std::string& handle, std::uint64_t size) {
  Attrs length;
  length.size = size;
  return c.fsetstat(handle, length);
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
  auto written = copy_range(c, o, 0, std::min(o.old_size, o.new_size));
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
