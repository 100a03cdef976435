#pragma once
// Building and taking apart SFTP packets: the big-endian fields, strings and attribute blocks of the
// protocol. No I/O; every length read is checked against what is left and against a named cap.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connection_backend/sftp/sftp_protocol.hpp"

namespace bq::sftp {

using Bytes = std::vector<std::byte>;

struct Attrs {
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> uid, gid;
  std::optional<std::uint32_t> permissions;
  std::optional<std::uint32_t> atime, mtime;
  std::vector<std::pair<std::string, std::string>> extended;

  bool is_dir() const noexcept { return permissions && (*permissions & 0xF000u) == 0x4000u; }
  bool is_link() const noexcept { return permissions && (*permissions & 0xF000u) == 0xA000u; }
  bool is_regular() const noexcept { return permissions && (*permissions & 0xF000u) == 0x8000u; }
  bool operator==(const Attrs&) const = default;
};

// Appends fields to one packet; finish() puts the length in front.
class PacketWriter {
public:
  explicit PacketWriter(Msg type) { bytes_.resize(4); u8(static_cast<std::uint8_t>(type)); }
  PacketWriter& u8(std::uint8_t v);
  PacketWriter& u32(std::uint32_t v);
  PacketWriter& u64(std::uint64_t v);
  PacketWriter& str(std::string_view v);
  PacketWriter& str(std::span<const std::byte> v);
  PacketWriter& attrs(const Attrs& a);
  std::size_t size() const noexcept { return bytes_.size(); }
  Bytes finish() &&;

private:
  Bytes bytes_;
};

// Reads fields from one packet body; every read fails cleanly when the packet is too short.
class FieldReader {
public:
  explicit FieldReader(std::span<const std::byte> in) : in_(in) {}
  [[nodiscard]] std::expected<std::uint8_t, std::string> u8();
  [[nodiscard]] std::expected<std::uint32_t, std::string> u32();
  [[nodiscard]] std::expected<std::uint64_t, std::string> u64();
  // A string of at most `cap` bytes.
  [[nodiscard]] std::expected<std::string, std::string> str(std::uint32_t cap = kMaxPacket);
  [[nodiscard]] std::expected<std::span<const std::byte>, std::string> bytes(std::uint32_t cap = kMaxPacket);
  [[nodiscard]] std::expected<Attrs, std::string> attrs();
  std::size_t left() const noexcept { return in_.size(); }
  std::span<const std::byte> rest() const noexcept { return in_; }

private:
  std::span<const std::byte> in_;
};

// Framing over one reusable buffer: the transport reads straight into space(), and the whole packets
// among what arrived are handed out in place (type byte and body, without the length), an incomplete
// tail kept for the next read. Nothing is zero-filled and no packet is copied on the way.
class PacketFramer {
public:
  explicit PacketFramer(std::uint32_t max_packet = kMaxPacket);
  // Where the next read goes: never empty, and room for the whole of the packet under way.
  std::span<std::byte> space();
  // `n` bytes were read into space(): the packets now whole, valid until the next space().
  //
  // A first reply that is text, not a packet (what a nologin shell or a shell's start-up file printed
  // where the SFTP server should answer), is held until it ends, at a byte that text does not hold or
  // at a few KiB, and then fails as a bad length does; server_text() gives it.
  [[nodiscard]] std::expected<std::span<const std::span<const std::byte>>, std::string> commit(std::size_t n);
  // Copies `in` through the buffer and gives copies of the packets now whole: for bytes read elsewhere.
  [[nodiscard]] std::expected<std::vector<Bytes>, std::string> feed(std::span<const std::byte> in);
  // The text the server wrote in place of its first reply, without the bytes after it: after commit
  // failed on it, or when the stream ended within it (or ended with text too short for a length).
  // Empty when there is none; valid until the next space().
  std::span<const std::byte> server_text() const noexcept;

private:
  std::expected<std::span<const std::span<const std::byte>>, std::string> text_so_far();

  std::uint32_t max_;
  std::size_t capacity_;
  std::unique_ptr<std::byte[]> buffer_;
  std::size_t begin_ = 0, end_ = 0;  // bytes not yet handed out
  std::vector<std::span<const std::byte>> packets_;
  bool answered_ = false;  // a packet was handed out
  bool text_ = false;      // the first reply is text, held from the buffer's start
};

}  // namespace bq::sftp
