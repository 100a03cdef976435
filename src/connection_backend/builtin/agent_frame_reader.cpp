/*
 * Splits an SSH agent byte stream into message bodies without their four-byte length prefix.
 * feed() collects pieces as they arrive and returns the frames they complete, while
 * read_agent_frame reads exactly one from a descriptor. Both use body_length, so they accept the
 * same lengths.
 */
#include "connection_backend/builtin/agent_frame_reader.hpp"

#include "platform/socket_io.hpp"

namespace bq::connection_backend {

std::optional<std::uint32_t> AgentFrameReader::body_length(ByteView header) {
  std::uint64_t pos = 0;
  const auto length = read_agent_u32(header, pos);
  if (!length || *length == 0 || *length > kMaxFrame) return std::nullopt;
  return *length;
}

std::vector<Bytes> AgentFrameReader::feed(ByteView in) {
  std::vector<Bytes> frames;
  // An error is final: after a bad length the next frame's start is unknown, so later input is
  // ignored.
  if (error_) return frames;
  pending_.insert(pending_.end(), in.begin(), in.end());
  std::size_t at = 0;
  while (pending_.size() - at >= 4) {
    const auto length = body_length(ByteView(pending_).subspan(at, 4));
    if (!length) {
      error_ = "invalid SSH agent frame length";
      pending_.clear();
      // Frames completed earlier in this call are still returned, so the caller has to look at the
      // error as well.
      return frames;
    }
    // With 0, 0, 0, 2 and one body byte pending, 1 < 2 stops the loop; the next byte completes the
    // frame.
    if (pending_.size() - at - 4 < *length) break;  // the rest has not arrived yet
    const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(at + 4);
    frames.emplace_back(first, first + *length);
    at += 4 + *length;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
  return frames;
}

std::expected<Bytes, AgentReadError> read_agent_frame(int fd) {
  std::uint8_t header[4];
  if (auto got = platform::read_exact(fd, header, sizeof header); !got) return std::unexpected(AgentReadError{got.error()});
  const auto length = AgentFrameReader::body_length(ByteView(header, sizeof header));
  // A bad length carries no read error, unlike the failures of read_exact around it.
  if (!length) return std::unexpected(AgentReadError{});
  Bytes body(*length);
  if (auto got = platform::read_exact(fd, body.data(), body.size()); !got) return std::unexpected(AgentReadError{got.error()});
  return body;
}

}  // namespace bq::connection_backend
