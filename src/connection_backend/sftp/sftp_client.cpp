// How the reader thread ends, each marked "exit:": the transport reports the end of the stream or an
// error, the peer breaks the protocol, or the client is destroyed (its destructor shuts the transport
// down, which wakes the read). Every end fails the requests still waiting.
#include "connection_backend/sftp/sftp_client.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "lib/diag.hpp"
#include "lib/try.hpp"

namespace bq::sftp {

struct PendingReply::Slot {
  bool done = false;
  std::uint32_t id = 0;
  SftpResult<Reply> result = sftp_fail(SftpError::Kind::Protocol, "no reply");
};

namespace {

using Kind = SftpError::Kind;
// Bounds a listing, which a broken server could otherwise send forever.
constexpr std::size_t kMaxDirEntries = 1'000'000;

std::unexpected<SftpError> unexpected_packet() { return sftp_fail(Kind::Protocol, "Unexpected packet"); }

SftpResult<void> expect_ok(const Reply& r) {
  if (r.type != Msg::Status) return unexpected_packet();
  if (r.status != static_cast<std::uint32_t>(StatusCode::Ok))
    return std::unexpected(SftpError{Kind::Status, r.status, r.message});
  return {};
}

// A reply of `type`, or the error that a status reply stands for.
SftpResult<Reply> expect(SftpResult<Reply> r, Msg type) {
  if (!r) return r;
  if (r->type == type) return r;
  if (r->type == Msg::Status) {
    if (r->status == static_cast<std::uint32_t>(StatusCode::Ok)) return unexpected_packet();
    return std::unexpected(SftpError{Kind::Status, r->status, r->message});
  }
  return unexpected_packet();
}

// A peer that stopped reading counts as one that stopped answering.
SftpError write_failure(const std::string& why) {
  if (why == kWriteStalled) return {Kind::Timeout, 0, {}};
  return {Kind::Io, 0, why};
}

bool is_eof(const SftpResult<Reply>& r) {
  return r && r->type == Msg::Status && r->status == static_cast<std::uint32_t>(StatusCode::Eof);
}

SftpResult<std::string> first_name(SftpResult<Reply> r) {
  auto reply = BQ_TRY(expect(std::move(r), Msg::Name));
  if (reply.names.empty()) return sftp_fail(Kind::Protocol, "Bad message: empty name reply");
  return std::move(reply.names.front().name);
}

}  // namespace

SftpClient::SftpClient(std::unique_ptr<ByteTransport> transport, ClientOptions options)
    : transport_(std::move(transport)), options_(options), quiet_since_(std::chrono::steady_clock::now()) {
  reader_ = std::jthread([this] { read_loop(); });
}

SftpClient::~SftpClient() {
  transport_->shutdown();
  if (reader_.joinable()) reader_.join();
}

SftpResult<std::shared_ptr<SftpClient>> SftpClient::start(std::unique_ptr<ByteTransport> transport,
                                                          ClientOptions options) {
  std::shared_ptr<SftpClient> client(new SftpClient(std::move(transport), options));
  if (auto ok = client->handshake(); !ok) return std::unexpected(ok.error());
  return client;
}

SftpResult<void> SftpClient::handshake() {
  {
    std::lock_guard send_lock(send_mutex_);
    auto init = std::move(PacketWriter(Msg::Init).u32(kVersion)).finish();
    if (auto w = transport_->write_all(init, options_.request_timeout); !w) fail_all(write_failure(w.error()));
  }
  std::unique_lock lock(mutex_);
  const auto until = options_.version_timeout
                         ? std::optional(std::chrono::steady_clock::now() + *options_.version_timeout)
                         : std::nullopt;
  while (!version_ && !broken_) {
    if (until) {
      if (changed_.wait_until(lock, *until) == std::cv_status::timeout && !version_ && !broken_) {
        lock.unlock();
        fail_all({Kind::Timeout, 0, {}});
        lock.lock();
      }
    } else {
      changed_.wait(lock);
    }
  }
  if (broken_) return std::unexpected(*broken_);
  if (version_->version != kVersion)
    return sftp_fail(Kind::Protocol, fmt::format("Unsupported SFTP version {}", version_->version));
  for (const auto& [name, ver] : version_->extensions) {
    // statvfs is at version 2 in OpenSSH (same request, the flag field defined); the rest at 1.
    if (name == "statvfs@openssh.com" && ver == "2") ext_.statvfs = true;
    if (ver != "1") continue;
    if (name == "posix-rename@openssh.com") ext_.posix_rename = true;
    else if (name == "hardlink@openssh.com") ext_.hardlink = true;
    else if (name == "fsync@openssh.com") ext_.fsync = true;
    else if (name == "statvfs@openssh.com") ext_.statvfs = true;
    else if (name == "expand-path@openssh.com") ext_.expand_path = true;
    else if (name == "limits@openssh.com") ext_.limits = true;
  }
  lock.unlock();
  if (!ext_.limits) return {};
  auto reply = BQ_TRY(expect(call(Msg::Extended, [](PacketWriter& w) { w.str("limits@openssh.com"); }),
                             Msg::ExtendedReply));
  FieldReader r(reply.data);
  const auto field = [&]() -> SftpResult<std::uint64_t> {
    auto v = r.u64();
    if (!v) return sftp_fail(Kind::Protocol, v.error());
    return *v;
  };
  const std::uint64_t max_packet = BQ_TRY(field());
  const std::uint64_t max_read = BQ_TRY(field());
  const std::uint64_t max_write = BQ_TRY(field());
  // Zero means "no limit"; ours still holds, so does the room a request needs beside its data.
  if (max_packet > kPacketOverhead) max_packet_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(max_packet, kMaxPacket));
  const std::uint32_t room = max_packet_ - kPacketOverhead;
  if (max_read > 0) read_len_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(max_read, room));
  if (max_write > 0) write_len_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(max_write, room));
  write_len_ = std::min(write_len_, room);
  read_len_ = std::min(read_len_, kMaxPacket - kPacketOverhead);
  return {};
}

bool SftpClient::alive() const {
  std::lock_guard lock(mutex_);
  return !broken_;
}

template <class Body>
SftpResult<PendingReply> SftpClient::send(Msg type, Body&& body) {
  auto slot = std::make_shared<PendingReply::Slot>();
  std::uint32_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (broken_) return std::unexpected(*broken_);
    id = next_id_++;
  }
  PacketWriter w(type);
  w.u32(id);
  body(w);
  if (w.size() - 4 > max_packet_)
    return sftp_fail(Kind::Limit, fmt::format("request of {} bytes (the server takes {})", w.size() - 4, max_packet_));
  return send_packet(std::move(w).finish(), std::move(slot), id);
}

SftpResult<PendingReply> SftpClient::send_packet(Bytes packet, std::shared_ptr<PendingReply::Slot> slot,
                                                 std::uint32_t id) {
  slot->id = id;
  {
    std::lock_guard lock(mutex_);
    if (broken_) return std::unexpected(*broken_);
    if (pending_.empty()) quiet_since_ = std::chrono::steady_clock::now();
    pending_.emplace(id, slot);
  }
  // Registered before it is sent, so even an instant reply finds its slot.
  std::lock_guard send_lock(send_mutex_);
  if (auto w = transport_->write_all(packet, options_.request_timeout); !w) {
    fail_all(write_failure(w.error()));
    std::lock_guard lock(mutex_);
    return std::unexpected(*broken_);
  }
  PendingReply p;
  p.slot_ = std::move(slot);
  return p;
}

SftpResult<Reply> SftpClient::wait(PendingReply pending) {
  auto& slot = *pending.slot_;
  std::unique_lock lock(mutex_);
  while (!slot.done) {
    const auto deadline = quiet_since_ + options_.request_timeout;
    if (std::chrono::steady_clock::now() >= deadline) {
      lock.unlock();
      fail_all({Kind::Timeout, 0, {}});
      lock.lock();
      continue;
    }
    changed_.wait_until(lock, deadline);
  }
  return std::move(slot.result);
}

template <class Body>
SftpResult<Reply> SftpClient::call(Msg type, Body&& body) {
  auto pending = BQ_TRY(send(type, std::forward<Body>(body)));
  return wait(std::move(pending));
}

void SftpClient::read_loop() noexcept {
  try {
    PacketFramer framer;
    std::vector<std::byte> buffer(64 * 1024);
    for (;;) {
      auto n = transport_->read_some(buffer);
      if (!n) return fail_all({Kind::Io, 0, n.error()});  // exit: transport failed or shut down
      if (*n == 0) {
        const auto detail = transport_->failure_detail();
        return fail_all({Kind::Io, 0, detail.empty() ? "connection closed" : "connection closed: " + detail});  // exit: stream ended
      }
      auto packets = framer.feed(std::span(buffer).first(*n));
      if (!packets) return fail_all({Kind::Protocol, 0, packets.error()});  // exit: bad framing
      for (auto& p : *packets) dispatch(std::move(p));
      std::lock_guard lock(mutex_);
      if (broken_) return;  // exit: a reply broke the protocol
    }
  } catch (const std::exception& e) {
    lib::diag("sftp", e.what());
    fail_all({Kind::Protocol, 0, e.what()});  // exit: out of memory and the like
  }
}

void SftpClient::dispatch(Bytes packet) {
  bool have_version = false;
  {
    std::lock_guard lock(mutex_);
    have_version = version_.has_value();
    quiet_since_ = std::chrono::steady_clock::now();
  }
  if (!have_version) {
    auto v = decode_version(packet);
    if (!v) return fail_all({Kind::Protocol, 0, v.error()});
    std::lock_guard lock(mutex_);
    version_ = std::move(*v);
    changed_.notify_all();
    return;
  }
  auto reply = decode_reply(packet);
  if (!reply) return fail_all({Kind::Protocol, 0, reply.error()});
  std::lock_guard lock(mutex_);
  const auto it = pending_.find(reply->id);
  if (it == pending_.end()) {
    broken_ = SftpError{Kind::Protocol, 0, fmt::format("Unexpected packet: reply to unknown request {}", reply->id)};
  } else {
    it->second->done = true;
    it->second->result = std::move(*reply);
    pending_.erase(it);
  }
  if (broken_) {
    for (auto& [id, slot] : pending_) {
      slot->done = true;
      slot->result = std::unexpected(*broken_);
    }
    pending_.clear();
    transport_->shutdown();
  }
  changed_.notify_all();
}

void SftpClient::fail_all(SftpError error) {
  {
    std::lock_guard lock(mutex_);
    if (!broken_) broken_ = std::move(error);
    for (auto& [id, slot] : pending_) {
      slot->done = true;
      slot->result = std::unexpected(*broken_);
    }
    pending_.clear();
    changed_.notify_all();
  }
  transport_->shutdown();
}

SftpResult<std::string> SftpClient::realpath(const std::string& path) {
  return first_name(call(Msg::Realpath, [&](PacketWriter& w) { w.str(path); }));
}

SftpResult<std::string> SftpClient::expand_path(const std::string& path) {
  if (!ext_.expand_path) return realpath(path);
  return first_name(extended("expand-path@openssh.com", path));
}

SftpResult<Attrs> SftpClient::stat(const std::string& path) {
  return BQ_TRY(expect(call(Msg::Stat, [&](PacketWriter& w) { w.str(path); }), Msg::Attrs)).attrs;
}

SftpResult<Attrs> SftpClient::lstat(const std::string& path) {
  return BQ_TRY(expect(call(Msg::Lstat, [&](PacketWriter& w) { w.str(path); }), Msg::Attrs)).attrs;
}

SftpResult<Attrs> SftpClient::fstat(const std::string& handle) {
  return BQ_TRY(expect(call(Msg::Fstat, [&](PacketWriter& w) { w.str(handle); }), Msg::Attrs)).attrs;
}

SftpResult<bool> SftpClient::exists(const std::string& path) {
  auto a = stat(path);
  if (a) return true;
  if (a.error().is_status(static_cast<std::uint32_t>(StatusCode::NoSuchFile))) return false;
  return std::unexpected(a.error());
}

SftpResult<void> SftpClient::setstat(const std::string& path, const Attrs& attrs) {
  return expect_ok(BQ_TRY(call(Msg::Setstat, [&](PacketWriter& w) { w.str(path).attrs(attrs); })));
}

SftpResult<void> SftpClient::fsetstat(const std::string& handle, const Attrs& attrs) {
  return expect_ok(BQ_TRY(call(Msg::Fsetstat, [&](PacketWriter& w) { w.str(handle).attrs(attrs); })));
}

SftpResult<std::string> SftpClient::open(const std::string& path, std::uint32_t flags, const Attrs& attrs) {
  return BQ_TRY(expect(call(Msg::Open, [&](PacketWriter& w) { w.str(path).u32(flags).attrs(attrs); }), Msg::Handle))
      .handle;
}

SftpResult<std::string> SftpClient::opendir(const std::string& path) {
  return BQ_TRY(expect(call(Msg::Opendir, [&](PacketWriter& w) { w.str(path); }), Msg::Handle)).handle;
}

SftpResult<void> SftpClient::close(const std::string& handle) {
  return expect_ok(BQ_TRY(call(Msg::Close, [&](PacketWriter& w) { w.str(handle); })));
}

void SftpClient::close_nowait(const std::string& handle) {
  (void)send(Msg::Close, [&](PacketWriter& w) { w.str(handle); });
}

SftpResult<PendingReply> SftpClient::start_read(const std::string& handle, std::uint64_t offset, std::uint32_t length) {
  return send(Msg::Read, [&](PacketWriter& w) { w.str(handle).u64(offset).u32(length); });
}

SftpResult<Bytes> SftpClient::finish_read(PendingReply pending, std::uint32_t length) {
  auto r = wait(std::move(pending));
  if (is_eof(r)) return Bytes{};
  auto reply = BQ_TRY(expect(std::move(r), Msg::Data));
  if (reply.data.empty()) return sftp_fail(Kind::Protocol, "Bad message: empty data reply");
  if (reply.data.size() > length)
    return sftp_fail(Kind::Protocol, fmt::format("Bad message: {} bytes for a read of {}", reply.data.size(), length));
  return std::move(reply.data);
}

SftpResult<Bytes> SftpClient::read(const std::string& handle, std::uint64_t offset, std::uint32_t length) {
  auto pending = BQ_TRY(start_read(handle, offset, length));
  return finish_read(std::move(pending), length);
}

SftpResult<PendingReply> SftpClient::start_write(const std::string& handle, std::uint64_t offset,
                                                 std::span<const std::byte> data) {
  return send(Msg::Write, [&](PacketWriter& w) { w.str(handle).u64(offset).str(data); });
}

SftpResult<void> SftpClient::finish_write(PendingReply pending) { return expect_ok(BQ_TRY(wait(std::move(pending)))); }

SftpResult<void> SftpClient::write(const std::string& handle, std::uint64_t offset, std::span<const std::byte> data) {
  auto pending = BQ_TRY(start_write(handle, offset, data));
  return finish_write(std::move(pending));
}

SftpResult<std::vector<NameEntry>> SftpClient::readdir(const std::string& handle) {
  auto r = call(Msg::Readdir, [&](PacketWriter& w) { w.str(handle); });
  if (is_eof(r)) return std::vector<NameEntry>{};
  auto reply = BQ_TRY(expect(std::move(r), Msg::Name));
  if (reply.names.empty()) return sftp_fail(Kind::Protocol, "Bad message: empty name reply");
  return std::move(reply.names);
}

SftpResult<std::vector<NameEntry>> SftpClient::read_dir(const std::string& path) {
  const auto handle = BQ_TRY(opendir(path));
  std::vector<NameEntry> out;
  for (;;) {
    auto batch = readdir(handle);
    if (!batch) {
      close_nowait(handle);
      return std::unexpected(batch.error());
    }
    if (batch->empty()) break;
    for (auto& e : *batch)
      if (e.name != "." && e.name != "..") out.push_back(std::move(e));
    if (out.size() > kMaxDirEntries) {
      close_nowait(handle);
      return sftp_fail(Kind::Limit, fmt::format("more than {} entries in {}", kMaxDirEntries, path));
    }
  }
  if (auto closed = close(handle); !closed) return std::unexpected(closed.error());
  return out;
}

SftpResult<void> SftpClient::mkdir(const std::string& path, const Attrs& attrs) {
  return expect_ok(BQ_TRY(call(Msg::Mkdir, [&](PacketWriter& w) { w.str(path).attrs(attrs); })));
}

SftpResult<void> SftpClient::rmdir(const std::string& path) {
  return expect_ok(BQ_TRY(call(Msg::Rmdir, [&](PacketWriter& w) { w.str(path); })));
}

SftpResult<void> SftpClient::remove(const std::string& path) {
  return expect_ok(BQ_TRY(call(Msg::Remove, [&](PacketWriter& w) { w.str(path); })));
}

SftpResult<void> SftpClient::rename(const std::string& from, const std::string& to) {
  return expect_ok(BQ_TRY(call(Msg::Rename, [&](PacketWriter& w) { w.str(from).str(to); })));
}

SftpResult<Reply> SftpClient::extended(const char* name, const std::string& a, const std::string* b) {
  return call(Msg::Extended, [&](PacketWriter& w) {
    w.str(name).str(a);
    if (b) w.str(*b);
  });
}

SftpResult<void> SftpClient::posix_rename(const std::string& from, const std::string& to) {
  if (!ext_.posix_rename) return sftp_fail(Kind::Protocol, "the server has no posix-rename extension");
  return expect_ok(BQ_TRY(extended("posix-rename@openssh.com", from, &to)));
}

SftpResult<void> SftpClient::hardlink(const std::string& target, const std::string& link) {
  if (!ext_.hardlink) return sftp_fail(Kind::Protocol, "the server has no hardlink extension");
  return expect_ok(BQ_TRY(extended("hardlink@openssh.com", target, &link)));
}

SftpResult<void> SftpClient::fsync(const std::string& handle) {
  if (!ext_.fsync) return sftp_fail(Kind::Protocol, "the server has no fsync extension");
  return expect_ok(BQ_TRY(extended("fsync@openssh.com", handle)));
}

SftpResult<StatVfs> SftpClient::statvfs(const std::string& path) {
  if (!ext_.statvfs) return sftp_fail(Kind::Protocol, "the server has no statvfs extension");
  auto reply = BQ_TRY(expect(extended("statvfs@openssh.com", path), Msg::ExtendedReply));
  FieldReader r(reply.data);
  StatVfs s;
  for (auto* f : {&s.bsize, &s.frsize, &s.blocks, &s.bfree, &s.bavail, &s.files, &s.ffree, &s.favail, &s.fsid,
                  &s.flag, &s.namemax}) {
    auto v = r.u64();
    if (!v) return sftp_fail(Kind::Protocol, v.error());
    *f = *v;
  }
  return s;
}

SftpResult<std::string> SftpClient::readlink(const std::string& path) {
  return first_name(call(Msg::Readlink, [&](PacketWriter& w) { w.str(path); }));
}

}  // namespace bq::sftp
