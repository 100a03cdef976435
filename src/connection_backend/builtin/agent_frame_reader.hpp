#pragma once
// Splits an SSH agent stream into whole frames (u32 length, then that many bytes), push-style: feed
// what arrived, get the frames it completed, the tail waits for more. No I/O here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "connection_backend/builtin/ssh_wire.hpp"

namespace bq::connection_backend {

class AgentFrameReader {
public:
  // OpenSSH's agent refuses longer messages too; nothing larger is ever buffered.
  static constexpr std::uint32_t kMaxFrame = 256 * 1024;

  // The frame bodies completed by `in`, in order. A length of 0 or above the cap ends the stream:
  // the frames before it are still returned, nothing after it ever is, and error() says why.
  std::vector<Bytes> feed(ByteView in);
  const std::optional<std::string>& error() const { return error_; }

private:
  Bytes pending_;
  std::optional<std::string> error_;
};

}  // namespace bq::connection_backend
