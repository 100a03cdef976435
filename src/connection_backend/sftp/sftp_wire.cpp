#include "connection_backend/sftp/sftp_wire.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "base/try.hpp"

namespace bq::sftp {
namespace {

std::unexpected<std::string> short_packet() { return std::unexpected(std::string("Bad message: packet too short")); }

}  // namespace

PacketWriter& PacketWriter::u8(std::uint8_t v) {
  bytes_.push_back(std::byte{v});
  return *this;
}

PacketWriter& PacketWriter::u32(std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(std::byte(v >> shift));
  return *this;
}

PacketWriter& PacketWriter::u64(std::uint64_t v) {
  u32(static_cast<std::uint32_t>(v >> 32));
  return u32(static_cast<std::uint32_t>(v));
}

PacketWriter& PacketWriter::str(std::string_view v) { return str(std::as_bytes(std::span(v.data(), v.size()))); }

PacketWriter& PacketWriter::str(std::span<const std::byte> v) {
  u32(static_cast<std::uint32_t>(v.size()));
  bytes_.insert(bytes_.end(), v.begin(), v.end());
  return *this;
}

PacketWriter& PacketWriter::attrs(const Attrs& a) {
  std::uint32_t flags = 0;
  if (a.size) flags |= attr_flag::kSize;
  if (a.uid && a.gid) flags |= attr_flag::kUidGid;
  if (a.permissions) flags |= attr_flag::kPermissions;
  if (a.atime && a.mtime) flags |= attr_flag::kAcmodTime;
  if (!a.extended.empty()) flags |= attr_flag::kExtended;
  u32(flags);
  if (flags & attr_flag::kSize) u64(*a.size);
  if (flags & attr_flag::kUidGid) u32(*a.uid).u32(*a.gid);
  if (flags & attr_flag::kPermissions) u32(*a.permissions);
  if (flags & attr_flag::kAcmodTime) u32(*a.atime).u32(*a.mtime);
  if (flags & attr_flag::kExtended) {
    u32(static_cast<std::uint32_t>(a.extended.size()));
    for (const auto& [type, data] : a.extended) str(type).str(data);
  }
  return *this;
}

Bytes PacketWriter::finish() && {
  const auto len = static_cast<std::uint32_t>(bytes_.size() - 4);
  for (int i = 0; i < 4; ++i) bytes_[static_cast<std::size_t>(i)] = std::byte(len >> (24 - 8 * i));
  return std::move(bytes_);
}

std::expected<std::uint8_t, std::string> FieldReader::u8() {
  if (in_.empty()) return short_packet();
  const auto v = static_cast<std::uint8_t>(in_[0]);
  in_ = in_.subspan(1);
  return v;
}

std::expected<std::uint32_t, std::string> FieldReader::u32() {
  if (in_.size() < 4) return short_packet();
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(in_[static_cast<std::size_t>(i)]);
  in_ = in_.subspan(4);
  return v;
}

std::expected<std::uint64_t, std::string> FieldReader::u64() {
  const std::uint64_t hi = BQ_TRY(u32());
  const std::uint64_t lo = BQ_TRY(u32());
  return (hi << 32) | lo;
}

std::expected<std::span<const std::byte>, std::string> FieldReader::bytes(std::uint32_t cap) {
  const std::uint32_t len = BQ_TRY(u32());
  if (len > cap) return std::unexpected(fmt::format("Bad message: string of {} bytes (at most {})", len, cap));
  if (in_.size() < len) return short_packet();
  const auto out = in_.first(len);
  in_ = in_.subspan(len);
  return out;
}

std::expected<std::string, std::string> FieldReader::str(std::uint32_t cap) {
  const auto b = BQ_TRY(bytes(cap));
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

std::expected<Attrs, std::string> FieldReader::attrs() {
  Attrs a;
  const std::uint32_t flags = BQ_TRY(u32());
  if (flags & attr_flag::kSize) a.size = BQ_TRY(u64());
  if (flags & attr_flag::kUidGid) {
    a.uid = BQ_TRY(u32());
    a.gid = BQ_TRY(u32());
  }
  if (flags & attr_flag::kPermissions) a.permissions = BQ_TRY(u32());
  if (flags & attr_flag::kAcmodTime) {
    a.atime = BQ_TRY(u32());
    a.mtime = BQ_TRY(u32());
  }
  if (flags & attr_flag::kExtended) {
    const std::uint32_t count = BQ_TRY(u32());
    // Each pair takes at least 8 bytes, so a count beyond that cannot be honest.
    if (count > kMaxExtendedAttrs || count > in_.size() / 8)
      return std::unexpected(fmt::format("Bad message: {} extended attributes", count));
    a.extended.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      auto type = BQ_TRY(str());
      auto data = BQ_TRY(str());
      a.extended.emplace_back(std::move(type), std::move(data));
    }
  }
  return a;
}

namespace {
// A read of less than this is not worth its system call: the unfinished tail moves to the front first.
constexpr std::size_t kMinRoom = 64 * 1024;
// The most of a server's text in place of its first reply that is held before it fails: enough for a
// shell's refusal or a start-up file's greeting, and far below the buffer.
constexpr std::size_t kMaxServerText = 8 * 1024;

std::uint32_t length_at(const std::byte* at) {
  std::uint32_t len = 0;
  for (std::size_t i = 0; i < 4; ++i) len = (len << 8) | static_cast<std::uint8_t>(at[i]);
  return len;
}

std::unexpected<std::string> bad_length(std::uint32_t len, std::uint32_t max) {
  return std::unexpected(fmt::format("Bad message: packet of {} bytes (at most {})", len, max));
}

// A byte that text holds: printable ASCII, any byte of a UTF-8 character, the controls of plain text
// (bell to carriage return) and escape, which starts a colour. A packet's length starts with zero bytes.
bool text_byte(std::byte b) {
  const auto u = static_cast<std::uint8_t>(b);
  return u >= 0x20 || (u >= 0x07 && u <= 0x0D) || u == 0x1B;
}

bool all_text(std::span<const std::byte> bytes) { return std::all_of(bytes.begin(), bytes.end(), text_byte); }

// Text starts as a character does: with an ASCII one or a UTF-8 lead byte, never a stray high byte.
bool starts_text(std::span<const std::byte> bytes) {
  const auto first = static_cast<std::uint8_t>(bytes.front());
  return all_text(bytes) && (first < 0x80 || (first >= 0xC2 && first <= 0xF4));
}

}  // namespace

// The largest packet with its length, and the least room: after the tail moves to the front, a read
// always has room for the rest of its packet.
PacketFramer::PacketFramer(std::uint32_t max_packet)
    : max_(max_packet), capacity_(std::size_t{max_packet} + 4 + kMinRoom), buffer_(new std::byte[capacity_]) {}

std::span<std::byte> PacketFramer::space() {
  packets_.clear();
  if (begin_ == end_) {
    begin_ = end_ = 0;
  } else if (capacity_ - end_ < kMinRoom) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  return {buffer_.get() + end_, capacity_ - end_};
}

std::expected<std::span<const std::span<const std::byte>>, std::string> PacketFramer::commit(std::size_t n) {
  end_ += std::min(n, capacity_ - end_);
  if (text_) return text_so_far();
  while (end_ - begin_ >= 4) {
    const std::byte* at = buffer_.get() + begin_;
    const std::uint32_t len = length_at(at);
    if (len == 0 || len > max_) {
      if (answered_ || !starts_text(std::span(at, 4))) return bad_length(len, max_);
      text_ = true;
      return text_so_far();
    }
    if (end_ - begin_ - 4 < len) break;  // the rest has not arrived yet
    packets_.emplace_back(at + 4, len);
    begin_ += 4 + len;
    answered_ = true;
  }
  return std::span<const std::span<const std::byte>>(packets_);
}

// Nothing was handed out before text, so it starts at the buffer's start; while it goes on, no packets.
std::expected<std::span<const std::span<const std::byte>>, std::string> PacketFramer::text_so_far() {
  const std::span<const std::byte> held(buffer_.get(), end_);
  if (end_ < kMaxServerText && all_text(held)) return std::span<const std::span<const std::byte>>(packets_);
  return bad_length(length_at(held.data()), max_);
}

std::span<const std::byte> PacketFramer::server_text() const noexcept {
  if (answered_ || (!text_ && end_ >= 4)) return {};
  const std::span<const std::byte> held(buffer_.get(), end_);
  const auto stop = static_cast<std::size_t>(std::find_if_not(held.begin(), held.end(), text_byte) - held.begin());
  const auto text = held.first(std::min(stop, kMaxServerText));
  return !text.empty() && starts_text(text) ? text : std::span<const std::byte>();
}

std::expected<std::vector<Bytes>, std::string> PacketFramer::feed(std::span<const std::byte> in) {
  std::vector<Bytes> out;
  while (!in.empty()) {
    const auto room = space();
    const std::size_t n = std::min(room.size(), in.size());
    std::memcpy(room.data(), in.data(), n);
    in = in.subspan(n);
    for (const auto& p : BQ_TRY(commit(n))) out.emplace_back(p.begin(), p.end());
  }
  return out;
}

}  // namespace bq::sftp
