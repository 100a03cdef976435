#pragma once
// OpenSSH's sftp-server as a child over pipes, with a started SFTP client on it.
#include <memory>

#include "connection_backend/sftp/sftp_client.hpp"

namespace bq::test {

inline constexpr const char* kSftpServer = "/usr/lib/openssh/sftp-server";

// A client on a new sftp-server; null (with a test failure added) when it cannot start.
std::shared_ptr<sftp::SftpClient> sftp_server_client();

}  // namespace bq::test
