#include "support/sftp_server_pipes.hpp"

#include <gtest/gtest.h>

#include "connection_backend/sftp/pipe_transport.hpp"
#include "platform/spawn.hpp"

namespace bq::test {

std::shared_ptr<sftp::SftpClient> sftp_server_client() {
  platform::SpawnOptions so;
  so.argv = {kSftpServer};
  so.stdin_mode = platform::Stdio::Pipe;
  auto child = platform::spawn(so);
  EXPECT_TRUE(child) << child.error();
  if (!child) return nullptr;
  auto transport = sftp::PipeTransport::over_child(std::move(*child));
  EXPECT_TRUE(transport) << transport.error();
  if (!transport) return nullptr;
  auto client = sftp::SftpClient::start(std::move(*transport));
  EXPECT_TRUE(client) << client.error().text();
  return client ? *client : nullptr;
}

}  // namespace bq::test
