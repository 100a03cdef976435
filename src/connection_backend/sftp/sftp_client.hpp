#pragma once
// The program's one SFTP version 3 client, over any ByteTransport. Requests from several threads may
// be in flight at once; one reader thread matches each reply to its request by id, in any order.
//
// Time limit: a session fails with "Timeout" when requests are outstanding and nothing at all has
// arrived for `request_timeout`; a slow server that keeps answering never times out. Over a transport
// that watches its peer (ByteTransport::watches_peer) a reply is awaited as long as the connection
// lives, unless requests given up on are still unanswered. The version exchange has a limit of its own. A thread inside a PaneWorkScope gives up its waits when the
// scope's pane is cancelled.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "connection_backend/sftp/byte_transport.hpp"
#include "connection_backend/sftp/sftp_error.hpp"
#include "connection_backend/sftp/sftp_reply.hpp"

namespace bq::sftp {

struct ClientOptions {
  std::chrono::milliseconds request_timeout{10'000};
  std::optional<std::chrono::milliseconds> version_timeout = std::chrono::milliseconds{10'000};
};

struct Extensions {
  bool posix_rename = false, hardlink = false, fsync = false, statvfs = false, fstatvfs = false, expand_path = false;
  bool limits = false, copy_data = false;
};

struct StatVfs {
  std::uint64_t bsize = 0, frsize = 0, blocks = 0, bfree = 0, bavail = 0, files = 0, ffree = 0, favail = 0,
                fsid = 0, flag = 0, namemax = 0;
};

class SftpClient;

// A part of a file to read: `length` bytes from `offset`.
struct ReadRange {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
};

// A request on its way; `SftpClient::wait` turns it into the reply.
class PendingReply {
public:
  PendingReply() = default;

private:
  friend class SftpClient;
  struct Slot;
  std::shared_ptr<Slot> slot_;
};

class SftpClient {
public:
  // Sends INIT, waits for the version reply and, when offered, asks for the server's limits.
  [[nodiscard]] static SftpResult<std::shared_ptr<SftpClient>> start(std::unique_ptr<ByteTransport> transport,
                                                                     ClientOptions options = {});
  ~SftpClient();
  SftpClient(const SftpClient&) = delete;
  SftpClient& operator=(const SftpClient&) = delete;

  const Extensions& extensions() const noexcept { return ext_; }
  // Data bytes per READ and WRITE request: the server's limits when it told them, else 32 KiB.
  std::uint32_t read_length() const noexcept { return read_len_; }
  std::uint32_t write_length() const noexcept { return write_len_; }
  // False once the session failed (transport ended, timeout, protocol violation).
  bool alive() const;
  // The quickest answer the server gave yet, from the request's write to its reply: the route's round
  // trip with the least waiting behind other requests. The largest duration before any answer.
  std::chrono::steady_clock::duration shortest_round_trip() const;
  const ByteTransport& transport() const noexcept { return *transport_; }
  // The path a handle of this client was opened for, until it is closed: the words of its errors.
  std::string path_of(const std::string& handle) const;

  // Requests; each returns once the server answered.
  [[nodiscard]] SftpResult<std::string> realpath(const std::string& path);
  // "~" and "~user" expanded by the server's expand-path extension; REALPATH without it.
  [[nodiscard]] SftpResult<std::string> expand_path(const std::string& path);
  [[nodiscard]] SftpResult<Attrs> stat(const std::string& path);
  [[nodiscard]] SftpResult<Attrs> lstat(const std::string& path);
  [[nodiscard]] SftpResult<Attrs> fstat(const std::string& handle);
  // True on attributes, false on "no such file", an error otherwise.
  [[nodiscard]] SftpResult<bool> exists(const std::string& path);
  [[nodiscard]] SftpResult<void> setstat(const std::string& path, const Attrs& attrs);
  [[nodiscard]] SftpResult<void> fsetstat(const std::string& handle, const Attrs& attrs);
  [[nodiscard]] SftpResult<std::string> open(const std::string& path, std::uint32_t flags, const Attrs& attrs = {});
  [[nodiscard]] SftpResult<std::string> opendir(const std::string& path);
  [[nodiscard]] SftpResult<void> close(const std::string& handle);
  // Sends CLOSE and forgets the reply: for handles given up after a failure.
  void close_nowait(const std::string& handle);
  // Up to `length` bytes at `offset`; empty at the end of the file.
  [[nodiscard]] SftpResult<Bytes> read(const std::string& handle, std::uint64_t offset, std::uint32_t length);
  [[nodiscard]] SftpResult<void> write(const std::string& handle, std::uint64_t offset, std::span<const std::byte> data);
  // One READDIR; empty at the end of the listing.
  [[nodiscard]] SftpResult<std::vector<NameEntry>> readdir(const std::string& handle);
  // The whole listing without "." and "..".
  [[nodiscard]] SftpResult<std::vector<NameEntry>> read_dir(const std::string& path);
  [[nodiscard]] SftpResult<void> mkdir(const std::string& path, const Attrs& attrs = {});
  [[nodiscard]] SftpResult<void> rmdir(const std::string& path);
  [[nodiscard]] SftpResult<void> remove(const std::string& path);
  [[nodiscard]] SftpResult<void> rename(const std::string& from, const std::string& to);
  // Replaces `to` atomically; needs the server's posix-rename extension.
  [[nodiscard]] SftpResult<void> posix_rename(const std::string& from, const std::string& to);
  [[nodiscard]] SftpResult<void> hardlink(const std::string& target, const std::string& link);
  // `length` bytes from `from_offset` of the file behind `from` to `to_offset` of the one behind `to`,
  // copied by the server itself; needs its copy-data extension.
  [[nodiscard]] SftpResult<void> copy_data(const std::string& from, std::uint64_t from_offset, std::uint64_t length,
                                           const std::string& to, std::uint64_t to_offset);
  [[nodiscard]] SftpResult<void> fsync(const std::string& handle);
  [[nodiscard]] SftpResult<StatVfs> statvfs(const std::string& path);
  [[nodiscard]] SftpResult<StatVfs> fstatvfs(const std::string& handle);
  [[nodiscard]] SftpResult<std::string> readlink(const std::string& path);
  // A symbolic link at `link` that points to `target`. The fields go in OpenSSH's order (target
  // first), which the common servers follow, though the protocol draft names them the other way.
  [[nodiscard]] SftpResult<void> symlink(const std::string& target, const std::string& link);

  // Pipelining: start requests, then wait for each, in any order, from any thread.
  [[nodiscard]] SftpResult<PendingReply> start_read(const std::string& handle, std::uint64_t offset, std::uint32_t length);
  // Several READs of one handle in one write, so whoever carries them wakes once for all: one pending
  // reply per range, in the ranges' order.
  [[nodiscard]] SftpResult<std::vector<PendingReply>> start_reads(const std::string& handle,
                                                                  std::span<const ReadRange> ranges);
  [[nodiscard]] SftpResult<Bytes> finish_read(PendingReply pending, std::uint32_t length);
  [[nodiscard]] SftpResult<PendingReply> start_write(const std::string& handle, std::uint64_t offset,
                                                     std::span<const std::byte> data);
  // True when the transport takes a WRITE of `bytes` to `handle` now, without waiting for room.
  [[nodiscard]] bool write_fits_now(const std::string& handle, std::size_t bytes) const;
  [[nodiscard]] SftpResult<void> finish_write(PendingReply pending);
  // fsync@openssh.com on its way while the caller goes on: a sync that runs beside other work.
  [[nodiscard]] SftpResult<PendingReply> start_fsync(const std::string& handle);
  [[nodiscard]] SftpResult<void> finish_fsync(PendingReply pending);
  // True once the wait for `pending` would not block: its reply came, or the session failed.
  [[nodiscard]] bool answered(const PendingReply& pending) const;

private:
  explicit SftpClient(std::unique_ptr<ByteTransport> transport, ClientOptions options);
  using BodyWriter = std::function<void(PacketWriter&)>;  // writes a request's fields after its id
  SftpResult<PendingReply> send(Msg type, const BodyWriter& body);
  // The request packets in `packets`, one per id from `first_id` on, go out in one write.
  SftpResult<std::vector<PendingReply>> send_packets(Bytes packets, std::uint32_t first_id, std::size_t count);
  SftpResult<Reply> wait(PendingReply pending);
  SftpResult<Reply> call(Msg type, const BodyWriter& body);
  SftpResult<Reply> extended(const char* name, const std::string& a, const std::string* b = nullptr);
  SftpResult<void> handshake();
  void read_loop() noexcept;
  void dispatch(std::span<const std::byte> packet);
  void fail_all(SftpError error);
  // Forgets a request whose waiter stopped; its reply, when it comes, is dropped. Under mutex_.
  void abandon_locked(const PendingReply::Slot& slot);
  // Whether a wait for a reply ends after `request_timeout` without a packet. Under mutex_.
  bool reply_limited_locked() const;
  void remember_handle(const std::string& handle, const std::string& path);
  void forget_handle(const std::string& handle);

  std::unique_ptr<ByteTransport> transport_;
  ClientOptions options_;
  Extensions ext_;
  std::uint32_t read_len_ = kDefaultChunk, write_len_ = kDefaultChunk, max_packet_ = kMaxPacket;

  mutable std::mutex mutex_;  // guards what follows; never held across I/O
  std::condition_variable changed_;
  std::uint32_t next_id_ = 1;
  std::unordered_map<std::uint32_t, std::shared_ptr<PendingReply::Slot>> pending_;
  std::unordered_set<std::uint32_t> abandoned_;  // requests whose waiter gave up: their replies are dropped
  std::unordered_map<std::string, std::string> handle_paths_;  // open handles and the paths they name
  std::optional<SftpError> broken_;
  std::optional<VersionReply> version_;
  std::chrono::steady_clock::time_point quiet_since_;
  std::chrono::steady_clock::duration shortest_round_trip_ = std::chrono::steady_clock::duration::max();
  std::mutex send_mutex_;  // one writer at a time on the transport
  std::jthread reader_;    // keep last: joins before the state above goes
};

}  // namespace bq::sftp
