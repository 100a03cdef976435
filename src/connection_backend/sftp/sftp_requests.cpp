// The requests of the SFTP client, each a packet body and the reply it expects.
#include <fmt/format.h>

#include "connection_backend/sftp/failure_cause.hpp"
#include "connection_backend/sftp/listing_bounds.hpp"
#include "connection_backend/sftp/pane_work_scope.hpp"
#include "connection_backend/sftp/reply_checks.hpp"
#include "connection_backend/sftp/sftp_client.hpp"
#include "base/try.hpp"

namespace bq::sftp {
namespace {

using Kind = SftpError::Kind;

// For requests whose answer is a single path sent as a NAME reply. Entries after the first are
// ignored; a reply with none is an error, since front() needs an element.
SftpResult<std::string> first_name(SftpResult<Reply> r) {
  auto reply = BQ_TRY(expect(std::move(r), Msg::Name));
  if (reply.names.empty()) return sftp_fail(Kind::Protocol, "Bad message: empty name reply");
  return std::move(reply.names.front().name);
}

// A status error names the path its request named.
template <class T>
SftpResult<T> naming(SftpResult<T> r, const std::string& path) {
  // A path that is already set stays, and failures of the session itself get none, because they
  // say nothing about one file.
  if (!r && r.error().kind == Kind::Status && r.error().path.empty()) r.error().path = path;
  return r;
}

SftpResult<StatVfs> statvfs_reply(SftpResult<Reply> r) {
  auto reply = BQ_TRY(expect(std::move(r), Msg::ExtendedReply));
  FieldReader fields(reply.data);
  StatVfs s;
  // The order of this list is the order on the wire: eleven 64-bit numbers, 88 bytes in all. A
  // shorter body fails at the first missing number, and bytes after the last are ignored.
  for (auto* f : {&s.bsize, &s.frsize, &s.blocks, &s.bfree, &s.bavail, &s.files, &s.ffree, &s.favail, &s.fsid,
                  &s.flag, &s.namemax}) {
    auto v = fields.u64();
    if (!v) return sftp_fail(Kind::Protocol, v.error());
    *f = *v;
  }
  return s;
}

}  // namespace

SftpResult<std::string> SftpClient::realpath(const std::string& path) {
  return naming(first_name(call(Msg::Realpath, [&](PacketWriter& w) { w.str(path); })), path);
}

SftpResult<std::string> SftpClient::expand_path(const std::string& path) {
  // The fallback sends the path unchanged as a plain REALPATH, so callers get an answer either way
  // and need not check for the extension.
  if (!ext_.expand_path) return realpath(path);
  return naming(first_name(extended("expand-path@openssh.com", path)), path);
}

SftpResult<Attrs> SftpClient::stat(const std::string& path) {
  return BQ_TRY(naming(expect(call(Msg::Stat, [&](PacketWriter& w) { w.str(path); }), Msg::Attrs), path)).attrs;
}

SftpResult<Attrs> SftpClient::lstat(const std::string& path) {
  return BQ_TRY(naming(expect(call(Msg::Lstat, [&](PacketWriter& w) { w.str(path); }), Msg::Attrs), path)).attrs;
}

SftpResult<Attrs> SftpClient::fstat(const std::string& handle) {
  auto r = expect(call(Msg::Fstat, [&](PacketWriter& w) { w.str(handle); }), Msg::Attrs);
  // The path is looked up only on failure, as the request carried nothing but the handle.
  if (!r) return std::unexpected(naming(std::move(r), path_of(handle)).error());
  return std::move(r->attrs);
}

SftpResult<bool> SftpClient::exists(const std::string& path) {
  auto a = stat(path);
  if (a) return true;
  // Only "no such file" means false. A denied permission or a timeout stays an error, so that a
  // caller does not take an unknown answer for a free name. As STAT follows links, a link to
  // nothing counts as missing.
  if (a.error().is_status(static_cast<std::uint32_t>(StatusCode::NoSuchFile))) return false;
  return std::unexpected(a.error());
}

SftpResult<void> SftpClient::setstat(const std::string& path, const Attrs& attrs) {
  return naming(expect_ok(BQ_TRY(call(Msg::Setstat, [&](PacketWriter& w) { w.str(path).attrs(attrs); }))), path);
}

SftpResult<void> SftpClient::fsetstat(const std::string& handle, const Attrs& attrs) {
  auto r = expect_ok(BQ_TRY(call(Msg::Fsetstat, [&](PacketWriter& w) { w.str(handle).attrs(attrs); })));
  return r ? r : naming(std::move(r), path_of(handle));
}

SftpResult<std::string> SftpClient::open(const std::string& path, std::uint32_t flags, const Attrs& attrs) {
  auto r = naming(expect(call(Msg::Open, [&](PacketWriter& w) { w.str(path).u32(flags).attrs(attrs); }), Msg::Handle), path);
  if (!r) {
    // Runs after naming, so the error already has its path. The last argument passes on whether
    // the open was exclusive, where an existing file is itself a reason to fail.
    if ((flags & open_flag::kCreate) != 0) explain_create_failure(*this, r.error(), path, (flags & open_flag::kExclusive) != 0);
    return std::unexpected(std::move(r).error());
  }
  // Later requests carry only the handle, and path_of finds the path for their errors from this
  // record. It must come before the return, which moves the handle out of the reply.
  remember_handle(r->handle, path);
  return std::move(r->handle);
}

SftpResult<std::string> SftpClient::opendir(const std::string& path) {
  auto r = naming(expect(call(Msg::Opendir, [&](PacketWriter& w) { w.str(path); }), Msg::Handle), path);
  if (!r) return std::unexpected(std::move(r).error());
  remember_handle(r->handle, path);
  return std::move(r->handle);
}

SftpResult<void> SftpClient::close(const std::string& handle) {
  // The result is kept, not unwrapped at once, so that the handle is forgotten even when the call
  // failed.
  auto r = call(Msg::Close, [&](PacketWriter& w) { w.str(handle); });
  // Copied before forget_handle drops the record, since the error below still needs the path.
  // Whatever the answer, the handle must not be used after this.
  const auto path = path_of(handle);
  forget_handle(handle);
  return naming(expect_ok(BQ_TRY(std::move(r))), path);
}

// Sends the CLOSE and drops the pending reply, so a refused close goes unnoticed. It suits handles
// that were only read or listed; where the outcome matters, close waits for it.
void SftpClient::close_nowait(const std::string& handle) {
  forget_handle(handle);
  // Giving a handle back is the tidying a stopped listing still does.
  const PaneWorkScope::CleanUp tidy;
  (void)send(Msg::Close, [&](PacketWriter& w) { w.str(handle); });
}

// The first half of a read. The caller keeps the length and gives the same one to finish_read,
// which checks the reply against it.
SftpResult<PendingReply> SftpClient::start_read(const std::string& handle, std::uint64_t offset, std::uint32_t length) {
  return send(Msg::Read, [&](PacketWriter& w) { w.str(handle).u64(offset).u32(length); });
}

SftpResult<Bytes> SftpClient::finish_read(PendingReply pending, std::uint32_t length) {
  auto r = wait(std::move(pending));
  // Empty bytes are the sign for the end of the file. That is why an empty DATA reply is refused
  // below: a loop that reads until nothing comes would otherwise stop early and take a cut file
  // for a whole one.
  if (is_eof(r)) return Bytes{};
  auto reply = BQ_TRY(expect(std::move(r), Msg::Data));
  if (reply.data.empty()) return sftp_fail(Kind::Protocol, "Bad message: empty data reply");
  // Fewer bytes than asked for are accepted, and the caller asks again from where they end. More
  // would run past the range it wanted: a read of 100 may give 1 to 100 bytes.
  if (reply.data.size() > length)
    return sftp_fail(Kind::Protocol, fmt::format("Bad message: {} bytes for a read of {}", reply.data.size(), length));
  return std::move(reply.data);
}

SftpResult<Bytes> SftpClient::read(const std::string& handle, std::uint64_t offset, std::uint32_t length) {
  auto pending = BQ_TRY(start_read(handle, offset, length));
  auto r = finish_read(std::move(pending), length);
  // finish_read has only the pending reply and cannot name the file, so the path is added here,
  // where the handle is known.
  return r ? r : naming(std::move(r), path_of(handle));
}

SftpResult<PendingReply> SftpClient::start_write(const std::string& handle, std::uint64_t offset,
                                                 std::span<const std::byte> data) {
  return send(Msg::Write, [&](PacketWriter& w) { w.str(handle).u64(offset).str(data); });
}

bool SftpClient::write_fits_now(const std::string& handle, std::size_t bytes) const {
  // Length, type, id, the handle's length and bytes, offset, the data's length and bytes.
  const std::size_t packet = 4 + 1 + 4 + 4 + handle.size() + 8 + 4 + bytes;
  // A 4-byte handle and 32768 bytes of data make a packet of 32797 bytes. Nothing is reserved by
  // asking, so the answer holds only until something else is sent.
  return transport_->writable_now() >= packet;
}

SftpResult<void> SftpClient::finish_write(PendingReply pending) { return expect_ok(BQ_TRY(wait(std::move(pending)))); }

SftpResult<void> SftpClient::write(const std::string& handle, std::uint64_t offset, std::span<const std::byte> data) {
  auto pending = BQ_TRY(start_write(handle, offset, data));
  auto r = finish_write(std::move(pending));
  // Reached only for a WRITE that was sent; when start_write fails, its error returns above
  // unexplained.
  if (!r) explain_write_failure(*this, r.error(), handle, data.size());
  return r;
}

SftpResult<std::vector<NameEntry>> SftpClient::readdir(const std::string& handle) {
  auto r = call(Msg::Readdir, [&](PacketWriter& w) { w.str(handle); });
  // An empty list means the end of the directory, so a NAME reply without entries is refused below
  // and cannot pass for a finished listing.
  if (is_eof(r)) return std::vector<NameEntry>{};
  auto reply = BQ_TRY(naming(expect(std::move(r), Msg::Name), path_of(handle)));
  if (reply.names.empty()) return sftp_fail(Kind::Protocol, "Bad message: empty name reply");
  return std::move(reply.names);
}

SftpResult<std::vector<NameEntry>> SftpClient::read_dir(const std::string& path) {
  const auto handle = BQ_TRY(opendir(path));
  std::vector<NameEntry> out;
  ListingBounds bounds(path);
  for (;;) {
    auto batch = readdir(handle);
    if (batch) {
      if (batch->empty()) break;
      // A listing over its bounds is turned into a failed batch, so it leaves through the same
      // exit as a failed READDIR, the one that gives the handle back.
      if (auto within = bounds.take(*batch); !within) batch = std::unexpected(within.error());
    }
    if (!batch) {
      close_nowait(handle);
      return std::unexpected(batch.error());
    }
    // Dropped only after the bounds have taken the batch, so these two entries are part of what
    // bounds.take sees.
    for (auto& e : *batch)
      if (e.name != "." && e.name != "..") out.push_back(std::move(e));
  }
  // A close that fails discards the entries already gathered and fails the listing.
  if (auto closed = close(handle); !closed) return std::unexpected(closed.error());
  return out;
}

SftpResult<void> SftpClient::mkdir(const std::string& path, const Attrs& attrs) {
  auto r = naming(expect_ok(BQ_TRY(call(Msg::Mkdir, [&](PacketWriter& w) { w.str(path).attrs(attrs); }))), path);
  if (!r) explain_create_failure(*this, r.error(), path);
  return r;
}

SftpResult<void> SftpClient::rmdir(const std::string& path) {
  return naming(expect_ok(BQ_TRY(call(Msg::Rmdir, [&](PacketWriter& w) { w.str(path); }))), path);
}

SftpResult<void> SftpClient::remove(const std::string& path) {
  return naming(expect_ok(BQ_TRY(call(Msg::Remove, [&](PacketWriter& w) { w.str(path); }))), path);
}

SftpResult<void> SftpClient::rename(const std::string& from, const std::string& to) {
  auto r = naming(expect_ok(BQ_TRY(call(Msg::Rename, [&](PacketWriter& w) { w.str(from).str(to); }))), from);
  // The last argument tells the plain RENAME (false) from posix-rename (true), which replaces an
  // existing target.
  if (!r) explain_rename_failure(*this, r.error(), from, to, false);
  return r;
}

// For extensions whose arguments are one or two strings; b is null when there is no second.
// copy_data sends numbers as well and so builds its own packet.
SftpResult<Reply> SftpClient::extended(const char* name, const std::string& a, const std::string* b) {
  return call(Msg::Extended, [&](PacketWriter& w) {
    w.str(name).str(a);
    if (b) w.str(*b);
  });
}

SftpResult<void> SftpClient::posix_rename(const std::string& from, const std::string& to) {
  // Refused here without a round trip. Callers that have another way to do the work look at the
  // extensions first.
  if (!ext_.posix_rename) return sftp_fail(Kind::Protocol, "the server has no posix-rename extension");
  auto r = naming(expect_ok(BQ_TRY(extended("posix-rename@openssh.com", from, &to))), from);
  if (!r) explain_rename_failure(*this, r.error(), from, to, true);
  return r;
}

SftpResult<void> SftpClient::hardlink(const std::string& target, const std::string& link) {
  if (!ext_.hardlink) return sftp_fail(Kind::Protocol, "the server has no hardlink extension");
  // The error names the new link and not the target, as the link is what could not be made.
  auto r = naming(expect_ok(BQ_TRY(extended("hardlink@openssh.com", target, &link))), link);
  if (!r) explain_create_failure(*this, r.error(), link);
  return r;
}

SftpResult<void> SftpClient::copy_data(const std::string& from, std::uint64_t from_offset, std::uint64_t length,
                                       const std::string& to, std::uint64_t to_offset) {
  if (!ext_.copy_data) return sftp_fail(Kind::Protocol, "the server has no copy-data extension");
  auto r = naming(expect_ok(BQ_TRY(call(Msg::Extended, [&](PacketWriter& w) {
                    // This extension's name has no "@openssh.com" suffix. A length of 0 asks for
                    // everything up to the end of the source, so a caller with nothing to copy
                    // must not call, as fill makes sure with its test for more than 0.
                    w.str("copy-data").str(from).u64(from_offset).u64(length).str(to).u64(to_offset);
                  }))),
                  path_of(to));
  if (!r) explain_write_failure(*this, r.error(), to, length);
  return r;
}

SftpResult<void> SftpClient::fsync(const std::string& handle) {
  auto pending = BQ_TRY(start_fsync(handle));
  auto r = finish_fsync(std::move(pending));
  return r ? r : naming(std::move(r), path_of(handle));
}

// Split from finish_fsync so that a caller can do other work between the request and the wait;
// fsync joins the two and adds the path to an error.
SftpResult<PendingReply> SftpClient::start_fsync(const std::string& handle) {
  if (!ext_.fsync) return sftp_fail(Kind::Protocol, "the server has no fsync extension");
  return send(Msg::Extended, [&](PacketWriter& w) { w.str("fsync@openssh.com").str(handle); });
}

SftpResult<void> SftpClient::finish_fsync(PendingReply pending) { return expect_ok(BQ_TRY(wait(std::move(pending)))); }

SftpResult<StatVfs> SftpClient::statvfs(const std::string& path) {
  if (!ext_.statvfs) return sftp_fail(Kind::Protocol, "the server has no statvfs extension");
  return naming(statvfs_reply(extended("statvfs@openssh.com", path)), path);
}

SftpResult<StatVfs> SftpClient::fstatvfs(const std::string& handle) {
  if (!ext_.fstatvfs) return sftp_fail(Kind::Protocol, "the server has no fstatvfs extension");
  return statvfs_reply(extended("fstatvfs@openssh.com", handle));
}

SftpResult<std::string> SftpClient::readlink(const std::string& path) {
  return naming(first_name(call(Msg::Readlink, [&](PacketWriter& w) { w.str(path); })), path);
}

SftpResult<void> SftpClient::symlink(const std::string& target, const std::string& link) {
  // The target goes first and the link second, the order OpenSSH's server expects, although the
  // protocol draft has them the other way round. Swapping them would create the link under the
  // target's name.
  auto r = naming(expect_ok(BQ_TRY(call(Msg::Symlink, [&](PacketWriter& w) { w.str(target).str(link); }))), link);
  if (!r) explain_create_failure(*this, r.error(), link);
  return r;
}

}  // namespace bq::sftp
