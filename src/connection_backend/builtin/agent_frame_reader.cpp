#include "connection_backend/builtin/agent_frame_reader.hpp"

namespace bq::connection_backend {

std::vector<Bytes> AgentFrameReader::feed(ByteView in) {
  std::vector<Bytes> frames;
  if (error_) return frames;
  pending_.insert(pending_.end(), in.begin(), in.end());
  std::size_t at = 0;
  while (pending_.size() - at >= 4) {
    std::uint64_t pos = at;
    const std::uint32_t length = *read_agent_u32(pending_, pos);  // four bytes are there
    if (length == 0 || length > kMaxFrame) {
      error_ = "invalid SSH agent frame length";
      pending_.clear();
      return frames;
    }
    if (pending_.size() - at - 4 < length) break;  // the rest has not arrived yet
    const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(at + 4);
    frames.emplace_back(first, first + length);
    at += 4 + length;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
  return frames;
}

}  // namespace bq::connection_backend
