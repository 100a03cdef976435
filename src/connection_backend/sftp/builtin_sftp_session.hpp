#pragma once
// A pane's SFTP session on the program's own SSH connection. One channel cannot carry a large file at
// the link's speed (its window caps what is in flight), so a large file is spread over several SFTP
// channels of the same connection, each its own `sftp-server`. The extra channels are opened when a
// transfer first asks for them, kept with the session and closed with it; a server that refuses more
// channels leaves the transfers on those it has.
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connection_backend/sftp/sftp_client.hpp"

namespace bq::connection_backend {
class BuiltinConnection;
}

namespace bq::sftp {

class BuiltinSftpSession {
public:
  // Opens one more SFTP channel on the session's connection.
  using ChannelOpener = std::function<std::expected<std::shared_ptr<SftpClient>, std::string>()>;
  static constexpr std::size_t kMaxChannels = 8;

  // `connection` keeps the SSH connection alive for as long as the session is.
  BuiltinSftpSession(std::string alias, std::shared_ptr<SftpClient> primary, ChannelOpener open_channel,
                     std::shared_ptr<connection_backend::BuiltinConnection> connection = nullptr);
  ~BuiltinSftpSession();
  BuiltinSftpSession(const BuiltinSftpSession&) = delete;
  BuiltinSftpSession& operator=(const BuiltinSftpSession&) = delete;

  // The host alias the session was opened for.
  const std::string& alias() const noexcept { return alias_; }
  // The channel every request but the bulk of large files goes through.
  SftpClient& client() const noexcept { return *primary_; }
  // Up to `wanted` (at most kMaxChannels) live channels, the main one first; more are opened until
  // one open fails, after which the session asks no more.
  std::vector<std::shared_ptr<SftpClient>> channels(std::size_t wanted);
  // The SSH connection the channels run on (null for a session over another transport): other
  // requests of the pane, such as a command on an exec channel, share it.
  const std::shared_ptr<connection_backend::BuiltinConnection>& connection() const noexcept { return connection_; }
  // False once the main channel failed: the session is of no more use.
  bool alive() const { return primary_->alive(); }

private:
  std::string alias_;
  std::shared_ptr<SftpClient> primary_;
  ChannelOpener open_channel_;
  std::mutex mutex_;  // guards extra_ and refused_; held while a channel opens, so two transfers open no more than wanted
  std::vector<std::shared_ptr<SftpClient>> extra_;
  bool refused_ = false;
  std::shared_ptr<connection_backend::BuiltinConnection> connection_;  // last: the channels go before their connection
};

}  // namespace bq::sftp
