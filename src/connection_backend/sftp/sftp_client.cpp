// How the reader thread ends, each marked "exit:": the transport reports the end of the stream or an
// error, the peer breaks the protocol, or the client is destroyed (its destructor shuts the transport
// down, which wakes the read). Every end fails the requests still waiting.
#include "connection_backend/sftp/sftp_client.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "connection_backend/sftp/pane_work_scope.hpp"
#include "connection_backend/sftp/reply_checks.hpp"
#include "base/try.hpp"

namespace bq::sftp {

struct PendingReply::Slot {
  bool done = false;
  std::uint32_t id = 0;
  std::chrono::steady_clock::time_point sent;
  SftpResult<Reply> result = sftp_fail(SftpError::Kind::Protocol, "no reply");
};


namespace {

using Kind = SftpError::Kind;

// How often a wait that may be stopped looks at its stop.
constexpr auto kStopPoll = std::chrono::milliseconds(25);

bool stop_requested() {
  const auto* stop = PaneWorkScope::current();
  return stop != nullptr && stop->load();
}

// The wait's end: its deadline, or sooner when a stop may come.
std::chrono::steady_clock::time_point wake_at(std::chrono::steady_clock::time_point deadline) {
  if (PaneWorkScope::current() == nullptr) return deadline;
  return std::min(deadline, std::chrono::steady_clock::now() + kStopPoll);
}

// How long a start whose init could not be written waits for the reader to end with what the server
// had already sent; a closed peer's stream ends at once, so this only bounds a peer that stays open.
constexpr auto kReaderEndsAfterWriteFailure = std::chrono::seconds(2);

// A peer that stopped reading counts as one that stopped answering.
SftpError write_failure(const std::string& why) {
  if (why == kWriteStalled) return {Kind::Timeout, 0, {}};
  if (why == kWriteStoppedBefore || why == kWriteStoppedPartWay) return {Kind::Cancelled, 0, {}};
  return {Kind::Io, 0, why};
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
  // A server that refuses (a nologin shell) writes its words and closes the stream, often before our
  // init goes out; the init then meets a closed peer. Its words are already on their way to the
  // reader, and they, not the broken pipe, say why the start failed: the reader gets a moment to end
  // with them before the write's error counts.
  std::optional<SftpError> write_error;
  {
    std::lock_guard send_lock(send_mutex_);
    auto init = std::move(PacketWriter(Msg::Init).u32(kVersion)).finish();
    if (auto w = transport_->write_all(init, options_.request_timeout); !w) write_error = write_failure(w.error());
  }
  std::unique_lock lock(mutex_);
  const bool limited = options_.version_timeout.has_value() || write_error;
  const auto now = std::chrono::steady_clock::now();
  auto until = options_.version_timeout ? now + *options_.version_timeout : std::chrono::steady_clock::time_point::max();
  if (write_error) until = std::min(until, now + kReaderEndsAfterWriteFailure);
  while (!version_ && !broken_) {
    std::optional<SftpError> failure;
    if (stop_requested()) failure = SftpError{Kind::Cancelled, 0, {}};
    else if (std::chrono::steady_clock::now() >= until) failure = write_error.value_or(SftpError{Kind::Timeout, 0, {}});
    if (failure) {
      lock.unlock();
      fail_all(std::move(*failure));
      lock.lock();
      continue;
    }
    if (!limited && PaneWorkScope::current() == nullptr) changed_.wait(lock);
    else changed_.wait_until(lock, wake_at(until));
  }
  // A reader that ended for another reason after the failed write (the stream closed, the link went)
  // says no more than the write did; a stop keeps its own word.
  const bool reader_said_more = broken_ && (broken_->kind == Kind::ServerText || broken_->kind == Kind::Cancelled);
  if (write_error && !reader_said_more) {
    lock.unlock();
    fail_all(*write_error);
    return std::unexpected(*write_error);
  }
  if (broken_) return std::unexpected(*broken_);
  if (version_->version != kVersion)
    return sftp_fail(Kind::Protocol, fmt::format("Unsupported SFTP version {}", version_->version));
  for (const auto& [name, ver] : version_->extensions) {
    // statvfs is at version 2 in OpenSSH (same request, the flag field defined); the rest at 1.
    if (name == "statvfs@openssh.com" && ver == "2") ext_.statvfs = true;
    if (name == "fstatvfs@openssh.com" && ver == "2") ext_.fstatvfs = true;
    if (ver != "1") continue;
    if (name == "posix-rename@openssh.com") ext_.posix_rename = true;
    else if (name == "hardlink@openssh.com") ext_.hardlink = true;
    else if (name == "fsync@openssh.com") ext_.fsync = true;
    else if (name == "statvfs@openssh.com") ext_.statvfs = true;
    else if (name == "expand-path@openssh.com") ext_.expand_path = true;
    else if (name == "limits@openssh.com") ext_.limits = true;
    else if (name == "copy-data") ext_.copy_data = true;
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

std::chrono::steady_clock::duration SftpClient::shortest_round_trip() const {
  std::lock_guard lock(mutex_);
  return shortest_round_trip_;
}

SftpResult<PendingReply> SftpClient::send(Msg type, const BodyWriter& body) {
  // A stop is heard before a request's first byte, never within it: a packet cut short would break the
  // stream for every other user of the connection.
  if (stop_requested()) return sftp_fail(Kind::Cancelled, {});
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
  auto sent = BQ_TRY(send_packets(std::move(w).finish(), id, 1));
  return std::move(sent.front());
}

SftpResult<std::vector<PendingReply>> SftpClient::start_reads(const std::string& handle,
                                                              std::span<const ReadRange> ranges) {
  if (stop_requested()) return sftp_fail(Kind::Cancelled, {});
  if (ranges.empty()) return std::vector<PendingReply>{};
  std::uint32_t first = 0;
  {
    std::lock_guard lock(mutex_);
    if (broken_) return std::unexpected(*broken_);
    first = next_id_;
    next_id_ += static_cast<std::uint32_t>(ranges.size());
  }
  Bytes packets;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    PacketWriter w(Msg::Read);
    w.u32(first + static_cast<std::uint32_t>(i)).str(handle).u64(ranges[i].offset).u32(ranges[i].length);
    if (w.size() - 4 > max_packet_)
      return sftp_fail(Kind::Limit, fmt::format("request of {} bytes (the server takes {})", w.size() - 4, max_packet_));
    const Bytes packet = std::move(w).finish();
    packets.insert(packets.end(), packet.begin(), packet.end());
  }
  return send_packets(std::move(packets), first, ranges.size());
}

SftpResult<std::vector<PendingReply>> SftpClient::send_packets(Bytes packets, std::uint32_t first_id,
                                                               std::size_t count) {
  std::vector<PendingReply> sent(count);
  {
    std::lock_guard lock(mutex_);
    if (broken_) return std::unexpected(*broken_);
    if (pending_.empty()) quiet_since_ = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < count; ++i) {
      auto slot = std::make_shared<PendingReply::Slot>();
      slot->id = first_id + static_cast<std::uint32_t>(i);
      pending_.emplace(slot->id, slot);
      sent[i].slot_ = std::move(slot);
    }
  }
  // Registered before they are sent, so even an instant reply finds its slot.
  std::lock_guard send_lock(send_mutex_);
  {
    // Timed from here: a write waiting for another's to finish is not the route's round trip.
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    for (auto& p : sent) p.slot_->sent = now;
  }
  // A transport that watches its peer waits for room as long as the peer lives.
  const auto stall_limit = transport_->watches_peer() ? std::chrono::milliseconds::max() : options_.request_timeout;
  if (auto w = transport_->write_all(packets, stall_limit); !w) {
    if (w.error() == kWriteStoppedBefore) {
      // Stopped before a byte went: the stream is whole, and these requests were never made.
      std::lock_guard lock(mutex_);
      for (const auto& p : sent) pending_.erase(p.slot_->id);
      return sftp_fail(Kind::Cancelled, {});
    }
    auto failure = write_failure(w.error());
    // A connection that ended says why (its keep-alives went unanswered), as a read that ends does.
    if (const auto detail = transport_->failure_detail(); failure.kind == Kind::Io && !detail.empty())
      failure.message = "connection closed: " + detail;
    fail_all(std::move(failure));
    std::lock_guard lock(mutex_);
    return std::unexpected(*broken_);
  }
  return sent;
}

SftpResult<Reply> SftpClient::wait(PendingReply pending) {
  auto& slot = *pending.slot_;
  std::unique_lock lock(mutex_);
  while (!slot.done) {
    if (stop_requested()) {
      abandon_locked(slot);
      return sftp_fail(Kind::Cancelled, {});
    }
    if (!reply_limited_locked()) {
      // Waited for as long as the connection lives: its keep-alives tell a dead server from a slow one.
      if (PaneWorkScope::current() == nullptr) changed_.wait(lock);
      else changed_.wait_for(lock, kStopPoll);
      continue;
    }
    const auto deadline = quiet_since_ + options_.request_timeout;
    if (std::chrono::steady_clock::now() >= deadline) {
      lock.unlock();
      fail_all({Kind::Timeout, 0, {}});
      lock.lock();
      continue;
    }
    changed_.wait_until(lock, wake_at(deadline));
  }
  return std::move(slot.result);
}

bool SftpClient::reply_limited_locked() const {
  // Replies still owed to requests given up on (a cancel) may mean a server that stopped: what is
  // asked after them, the tidying of the cancelled work, does not wait for ever.
  return !transport_->watches_peer() || !abandoned_.empty();
}

bool SftpClient::answered(const PendingReply& pending) const {
  std::lock_guard lock(mutex_);
  return pending.slot_->done;
}

void SftpClient::abandon_locked(const PendingReply::Slot& slot) {
  if (pending_.erase(slot.id) > 0) abandoned_.insert(slot.id);
}

std::string SftpClient::path_of(const std::string& handle) const {
  std::lock_guard lock(mutex_);
  const auto it = handle_paths_.find(handle);
  return it == handle_paths_.end() ? std::string() : it->second;
}

void SftpClient::remember_handle(const std::string& handle, const std::string& path) {
  std::lock_guard lock(mutex_);
  handle_paths_[handle] = path;
}

void SftpClient::forget_handle(const std::string& handle) {
  std::lock_guard lock(mutex_);
  handle_paths_.erase(handle);
}

SftpResult<Reply> SftpClient::call(Msg type, const BodyWriter& body) {
  auto pending = BQ_TRY(send(type, body));
  return wait(std::move(pending));
}

void SftpClient::read_loop() noexcept {
  try {
    // Each read takes all that has arrived, up to the framer's room (a largest reply and more); the
    // replies are parsed where they landed.
    PacketFramer framer;
    for (;;) {
      auto n = transport_->read_some(framer.space());
      if (!n) return fail_all({Kind::Io, 0, n.error()});  // exit: transport failed or shut down
      if (*n == 0) {
        // A nologin shell says its piece where the version should be, and ends the stream.
        if (auto said = server_text_error(framer.server_text())) return fail_all(std::move(*said));  // exit: text, then the end
        const auto detail = transport_->failure_detail();
        return fail_all({Kind::Io, 0, detail.empty() ? "connection closed" : "connection closed: " + detail});  // exit: stream ended
      }
      auto packets = framer.commit(*n);
      if (!packets) {
        auto said = server_text_error(framer.server_text());
        return fail_all(said ? std::move(*said) : SftpError{Kind::Protocol, 0, packets.error()});  // exit: bad framing
      }
      for (const auto& p : *packets) dispatch(p);
      std::lock_guard lock(mutex_);
      if (broken_) return;  // exit: a reply broke the protocol
    }
  } catch (const std::exception& e) {
    base::diag("sftp", e.what());
    fail_all({Kind::Protocol, 0, e.what()});  // exit: out of memory and the like
  }
}

void SftpClient::dispatch(std::span<const std::byte> packet) {
  bool have_version = false;
  const auto arrived = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    have_version = version_.has_value();
    quiet_since_ = arrived;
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
  if (it == pending_.end() && abandoned_.erase(reply->id) > 0) return;  // its waiter stopped
  if (it == pending_.end()) {
    broken_ = SftpError{Kind::Protocol, 0, fmt::format("Unexpected packet: reply to unknown request {}", reply->id)};
  } else {
    shortest_round_trip_ = std::min(shortest_round_trip_, arrived - it->second->sent);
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

}  // namespace bq::sftp
