/*
 * Encodes and decodes SSH wire fields, and converts bytes to and from base64. The read functions
 * work on a borrowed buffer and a caller-held position, which moves only when a read succeeds; the
 * string read is built on the integer read. The writer's methods append to one buffer and return
 * the writer, so a message is formed by chaining them in field order.
 */
#include "connection_backend/builtin/ssh_wire.hpp"

#include <limits>

#include <openssl/evp.h>

#include "base/try.hpp"

namespace bq::connection_backend {

std::expected<std::uint32_t, std::string> read_agent_u32(ByteView buffer, std::uint64_t& pos) {
  // Keeps pos + 4 below from wrapping: at 2^64 - 4 the sum would be 0 and pass the size test.
  if (pos >= std::numeric_limits<std::uint64_t>::max() - 3) return std::unexpected("invalid SSH agent integer");
  if (pos + 4 > buffer.size()) return std::unexpected("truncated SSH agent integer");
  const auto* p = buffer.data() + pos;
  pos += 4;
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::expected<ByteView, std::string> read_agent_string(ByteView buffer, std::uint64_t& pos) {
  // Works on a copy, so a failure after the length was read leaves pos at the start of the field.
  // With 00 00 00 05 and only two bytes behind it, pos stays where it was.
  std::uint64_t at = pos;
  const std::uint64_t length = BQ_TRY(read_agent_u32(buffer, at));
  if (at > std::numeric_limits<std::uint64_t>::max() - length) return std::unexpected("invalid SSH agent string length");
  if (at + length > buffer.size()) return std::unexpected("truncated SSH agent string");
  pos = at + length;
  return buffer.subspan(at, length);
}

// The result points into the message buffer and must not outlive it. The bytes are not checked for
// any text encoding.
std::expected<std::string_view, std::string> WireReader::text() {
  auto s = string();
  if (!s) return std::unexpected(s.error());
  return std::string_view(reinterpret_cast<const char*>(s->data()), s->size());
}

WireWriter& WireWriter::u32(std::uint32_t v) {
  // Highest byte first: 0x01020304 is appended as 01 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<std::uint8_t>(v >> shift));
  return *this;
}

WireWriter& WireWriter::string(ByteView bytes) {
  u32(static_cast<std::uint32_t>(bytes.size()));
  return raw(bytes);
}

WireWriter& WireWriter::string(std::string_view text) { return string(as_bytes(text)); }

WireWriter& WireWriter::mpint(ByteView magnitude) {
  while (!magnitude.empty() && magnitude.front() == 0) magnitude = magnitude.subspan(1);
  // An mpint is signed, so a set top bit would read as negative. Magnitude 00 80 loses its zero,
  // then gets one back and becomes 00 00 00 02 00 80; an empty or all-zero magnitude becomes just
  // the length 0.
  const bool pad = !magnitude.empty() && (magnitude.front() & 0x80) != 0;
  u32(static_cast<std::uint32_t>(magnitude.size() + (pad ? 1 : 0)));
  if (pad) out_.push_back(0);
  return raw(magnitude);
}

WireWriter& WireWriter::raw(ByteView bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return *this;
}

std::string base64_encode(ByteView bytes) {
  // Four characters for each started group of three bytes: 5 bytes need 8. EVP_EncodeBlock also
  // writes a closing NUL, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::expected<Bytes, std::string> base64_decode(std::string_view text) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::unexpected("invalid base64 length");
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const auto group_text = text.substr(i, 4);
    std::size_t pad = 0;
    // Only the last group may be padded, by at most two characters. An '=' anywhere else, or a
    // third one, reaches the alphabet search and is refused there.
    if (i + 4 == text.size()) {
      while (pad < 2 && group_text[3 - pad] == '=') ++pad;
    }
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint32_t v = 0;
      if (k < 4 - pad) {
        const auto at = kAlphabet.find(group_text[k]);
        if (at == std::string_view::npos) return std::unexpected("invalid base64 character");
        v = static_cast<std::uint32_t>(at);
      }
      group = (group << 6) | v;
    }
    // Canonical: the bits under the padding are zero.
    if ((pad == 1 && (group & 0xff) != 0) || (pad == 2 && (group & 0xffff) != 0)) {
      // "TWE=" gives the group 0x4d6100 and decodes to "Ma"; "TWF=" gives 0x4d6140, whose low byte
      // is not zero, and ends here. Otherwise several texts would decode to the same bytes.
      return std::unexpected("non-canonical base64 padding");
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

}  // namespace bq::connection_backend
