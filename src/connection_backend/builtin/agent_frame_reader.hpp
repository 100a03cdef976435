#pragma once
// The SSH agent's framing (u32 length, then that many bytes) in one place: a push-style splitter for
// streams read as they come (feed what arrived, get the frames it completed, the tail waits for more)
// and a blocking read of one frame for a request's answer.
#include <cstdint>
#include <expected>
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
  // The body length a four-byte header announces; none when it is 0 or above the cap.
  static std::optional<std::uint32_t> body_length(ByteView header);
  const std::optional<std::string>& error() const { return error_; }

private:
  Bytes pending_;
  std::optional<std::string> error_;
};

// Reads one whole frame from a blocking socket and answers its body. The error is the errno of a
// failed read (0 when the peer ended the stream), or none for a length that AgentFrameReader refuses.
struct AgentReadError {
  std::optional<int> errno_value;
};
[[nodiscard]] std::expected<Bytes, AgentReadError> read_agent_frame(int fd);

}  // namespace bq::connection_backend
