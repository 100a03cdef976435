/*
 * Hands a transfer its channels, opening extra ones on demand and dropping those that died, and
 * releases them before the connection at the end.
 */
#include "connection_backend/sftp/builtin_sftp_session.hpp"

#include <algorithm>

namespace bq::sftp {

BuiltinSftpSession::BuiltinSftpSession(std::string alias, std::shared_ptr<SftpClient> primary, ChannelOpener open_channel,
                                       std::shared_ptr<connection_backend::BuiltinConnection> connection)
    : alias_(std::move(alias)), primary_(std::move(primary)), open_channel_(std::move(open_channel)),
      connection_(std::move(connection)) {}

BuiltinSftpSession::~BuiltinSftpSession() {
  // Channels first, then the connection they run on.
  extra_.clear();
  primary_.reset();
}

std::vector<std::shared_ptr<SftpClient>> BuiltinSftpSession::channels(std::size_t wanted) {
  wanted = std::clamp<std::size_t>(wanted, 1, kMaxChannels);
  std::lock_guard lock(mutex_);
  std::erase_if(extra_, [](const auto& c) { return !c->alive(); });
  // The 1 is the main channel: with wanted 3 and one extra left, 1 + 1 < 3 opens another and 2 + 1
  // < 3 stops. A refusal is remembered, so dead extras are not replaced after it.
  while (extra_.size() + 1 < wanted && !refused_ && open_channel_) {
    auto channel = open_channel_();
    if (!channel) {
      refused_ = true;  // the server's limit (MaxSessions) or a failure: go on with what there is
      break;
    }
    extra_.push_back(std::move(*channel));
  }
  std::vector<std::shared_ptr<SftpClient>> out{primary_};
  for (std::size_t i = 0; i + 1 < wanted && i < extra_.size(); ++i) out.push_back(extra_[i]);
  return out;
}

}  // namespace bq::sftp
