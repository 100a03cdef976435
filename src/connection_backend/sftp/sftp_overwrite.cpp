#include "connection_backend/sftp/sftp_overwrite.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/one_line.hpp"
#include "base/try.hpp"
#include "connection_backend/sftp/sftp_copy.hpp"

namespace bq::sftp {
namespace {

using Kind = SftpError::Kind;

std::unexpected<SftpError> about(SftpClient& c, const std::string& handle, std::string what) {
  return sftp_fail(Kind::Protocol, fmt::format("{}: {}", base::one_line(c.path_of(handle)), what));
}

// Whether a READ at `offset` finds a byte; an error where the handle may not read.
SftpResult<bool> byte_at(SftpClient& c, const std::string& handle, std::uint64_t offset) {
  auto bytes = c.read(handle, offset, 1);
  if (!bytes) return std::unexpected(bytes.error());
  return !bytes->empty();
}

// The first offset with no byte: doubling from `hint` to a bound, then halving between.
SftpResult<std::uint64_t> length_by_reads(SftpClient& c, const std::string& handle, std::uint64_t hint) {
  if (!BQ_TRY(byte_at(c, handle, 0))) return 0;
  std::uint64_t has = 0, past = std::max<std::uint64_t>(hint, 1);
  while (BQ_TRY(byte_at(c, handle, past))) {
    has = past;
    if (past > (std::uint64_t{1} << 62)) return about(c, handle, "the server reads the file without end");
    past *= 2;
  }
  while (past - has > 1) {
    const std::uint64_t mid = has + (past - has) / 2;
    (BQ_TRY(byte_at(c, handle, mid)) ? has : past) = mid;
  }
  return past;
}

SftpResult<void> copy_range(SftpClient& c, const Overwrite& o, std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t at = from; at < to;) {
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(c.read_length(), to - at));
    auto bytes = c.read(o.from, at, want);
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->empty()) return sftp_fail(Kind::Protocol, "the new content ended before its length");
    if (auto ok = c.write(o.to, at, *bytes); !ok) return ok;
    at += bytes->size();
  }
  return {};
}

// Sets the file's length and checks it took: a server that answers OK and keeps the length would
// leave old bytes behind the new ones.
SftpResult<void> set_size(SftpClient& c, const std::string& handle, std::uint64_t size) {
  Attrs length;
  length.size = size;
  if (auto ok = c.fsetstat(handle, length); !ok) return ok;
  if (BQ_TRY(measured_length(c, handle, size)) != size) return about(c, handle, "the server did not change the file's length");
  return {};
}

// The new bytes past the old length, then the file synced: after this the rest of the fill takes no
// new room. A failure puts the old length back.
SftpResult<void> grow(SftpClient& c, const Overwrite& o, std::uint64_t old_size) {
  SftpResult<void> grown;
  if (c.extensions().copy_data) {
    grown = c.copy_data(o.from, old_size, o.new_size - old_size, o.to, old_size);
    // The server's copy may stop short on a full disk and still answer OK: only the length tells.
    if (grown) {
      auto now = measured_length(c, o.to, o.new_size);
      if (!now) grown = std::unexpected(now.error());
      else if (*now != o.new_size) grown = about(c, o.to, "No space left on device");
    }
  } else {
    grown = copy_range(c, o, old_size, o.new_size);
  }
  if (grown && c.extensions().fsync) grown = c.fsync(o.to);
  if (!grown) (void)set_size(c, o.to, old_size);
  return grown;
}

// The new content over the old bytes, then the new length.
SftpResult<void> fill(SftpClient& c, const Overwrite& o, std::uint64_t old_size) {
  if (c.extensions().copy_data) {
    if (const auto over = std::min(old_size, o.new_size); over > 0) {
      if (auto copied = c.copy_data(o.from, 0, over, o.to, 0); !copied) return copied;
    }
  } else {
    // All of the new content from the start, requests in flight: what lies past the old length is
    // written again, onto room it has already.
    auto copied = copy_remote_file({&c, o.from}, {&c, o.to}, {});
    if (!copied) return sftp_fail(copied.error().kind == CopyError::Kind::Remote ? Kind::Protocol : Kind::Io, copied.error().text);
    if (*copied != o.new_size) return sftp_fail(Kind::Protocol, "the new content changed while it was copied");
  }
  if (auto cut = set_size(c, o.to, o.new_size); !cut) return cut;
  if (c.extensions().fsync) return c.fsync(o.to);
  return {};
}

}  // namespace

SftpResult<std::uint64_t> measured_length(SftpClient& c, const std::string& handle, std::uint64_t hint) {
  auto attrs = c.fstat(handle);
  if (!attrs) return std::unexpected(attrs.error());
  if (attrs->size) return *attrs->size;
  if (auto read = length_by_reads(c, handle, hint)) return read;
  // A handle opened only to write: the length is read through one opened to read.
  auto reader = c.open(c.path_of(handle), open_flag::kRead);
  if (!reader) return about(c, handle, "the server tells neither the file's length nor lets it be read");
  auto read = length_by_reads(c, *reader, hint);
  c.close_nowait(*reader);
  return read;
}

SftpResult<void> overwrite_in_place(SftpClient& c, const Overwrite& o) {
  // Every check before the first change: the staged copy is what was written, the file is measured now.
  if (BQ_TRY(measured_length(c, o.from, o.new_size)) != o.new_size)
    return about(c, o.to, "the new content changed while it was copied; nothing was written");
  const std::uint64_t old_size = BQ_TRY(measured_length(c, o.to, o.new_size));
  if (o.before_change) o.before_change();
  if (o.new_size > old_size) {
    if (auto grown = grow(c, o, old_size); !grown) return grown;
  }
  if (auto filled = fill(c, o, old_size); !filled) {
    auto e = filled.error();
    e.message = fmt::format("{}; the file was written over only in part", e.message);
    if (o.in_part) *o.in_part = true;
    return std::unexpected(e);
  }
  return {};
}

}  // namespace bq::sftp
