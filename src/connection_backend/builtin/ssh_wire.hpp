#pragma once
// The SSH wire encoding (big-endian 32-bit integers, length-prefixed strings, mpints): the readers the
// agent protocol uses, and a writer for key blobs and signatures.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bq::connection_backend {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Reads a big-endian u32 at `pos` and moves past it.
[[nodiscard]] std::expected<std::uint32_t, std::string> read_agent_u32(ByteView buffer, std::uint64_t& pos);
// Reads a u32 length and that many bytes (a view into `buffer`) and moves past them.
[[nodiscard]] std::expected<ByteView, std::string> read_agent_string(ByteView buffer, std::uint64_t& pos);

// A cursor over one message, for parsers that read field after field.
class WireReader {
public:
  explicit WireReader(ByteView data) : data_(data) {}
  [[nodiscard]] std::expected<std::uint32_t, std::string> u32() { return read_agent_u32(data_, pos_); }
  [[nodiscard]] std::expected<ByteView, std::string> string() { return read_agent_string(data_, pos_); }
  [[nodiscard]] std::expected<std::string_view, std::string> text();
  std::size_t remaining() const { return pos_ >= data_.size() ? 0 : data_.size() - pos_; }
  ByteView rest() const { return data_.subspan(pos_ >= data_.size() ? data_.size() : pos_); }

private:
  ByteView data_;
  std::uint64_t pos_ = 0;
};

class WireWriter {
public:
  WireWriter& u32(std::uint32_t v);
  WireWriter& string(ByteView bytes);
  WireWriter& string(std::string_view text);
  // A positive integer from big-endian magnitude bytes: leading zeros dropped, one zero put in front
  // when the top bit is set.
  WireWriter& mpint(ByteView magnitude);
  WireWriter& raw(ByteView bytes);
  Bytes& bytes() { return out_; }
  Bytes take() { return std::move(out_); }

private:
  Bytes out_;
};

inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Standard base64 with padding; strict decoding (canonical padding, no other characters).
std::string base64_encode(ByteView bytes);
[[nodiscard]] std::expected<Bytes, std::string> base64_decode(std::string_view text);

}  // namespace bq::connection_backend
