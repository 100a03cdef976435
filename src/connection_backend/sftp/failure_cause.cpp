/*
 * Narrows a plain failure to a cause by asking the server further questions in a fixed order and
 * stopping at the first answer that fits. The explain functions edit the caller's error in place;
 * a question that fails or is not supported counts as no evidence.
 */
#include "connection_backend/sftp/failure_cause.hpp"

#include <optional>

#include "base/messages.hpp"
#include "connection_backend/sftp/sftp_client.hpp"
#include "connection_backend/sftp/sftp_protocol.hpp"

namespace bq::sftp {
namespace {

bool plain_failure(const SftpError& e) {
  return e.is_status(static_cast<std::uint32_t>(StatusCode::Failure)) && e.cause.empty();
}

std::optional<StatVfs> filesystem_of(SftpClient& client, const std::string& path) {
  if (!client.extensions().statvfs) return std::nullopt;
  auto s = client.statvfs(path);
  if (!s) return std::nullopt;
  return *s;
}

// bavail counts blocks of frsize bytes, or of bsize where frsize is 0: 10 blocks of 4096 give
// 40960 bytes.
std::uint64_t room(const StatVfs& s) { return s.bavail * (s.frsize != 0 ? s.frsize : s.bsize); }

void give_cause(SftpError& error, base::Msg cause, const std::string& path) {
  error.cause = base::text(cause);
  error.path = path;
}

}  // namespace

std::string folder_of(const std::string& path) {
  // Trailing slashes go first, so "/a/b/" becomes "/a/b" and gives "/a"; the size check keeps "/"
  // itself whole.
  std::string p = path;
  while (p.size() > 1 && p.ends_with('/')) p.pop_back();
  const auto slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

void explain_rename_failure(SftpClient& client, SftpError& error, const std::string& from, const std::string& to,
                            bool replacing) {
  if (!plain_failure(error)) return;
  const auto there = filesystem_of(client, folder_of(to));
  if (there) {
    const auto here = filesystem_of(client, folder_of(from));
    if (here && here->fsid != there->fsid) return give_cause(error, base::Msg::SftpOtherFilesystem, to);
  }
  // lstat does not follow links, so a dangling symlink also counts as a taken name.
  if (!replacing && client.lstat(to)) return give_cause(error, base::Msg::SftpTargetExists, to);
  if (there && there->bavail == 0) give_cause(error, base::Msg::SftpNoSpace, to);
}

void explain_create_failure(SftpClient& client, SftpError& error, const std::string& path, bool exclusive) {
  if (!plain_failure(error)) return;
  if (exclusive && client.lstat(path)) return give_cause(error, base::Msg::SftpTargetExists, path);
  const auto fs = filesystem_of(client, folder_of(path));
  if (fs && (fs->bavail == 0 || fs->favail == 0)) give_cause(error, base::Msg::SftpNoSpace, path);
}

void explain_write_failure(SftpClient& client, SftpError& error, const std::string& handle, std::uint64_t length) {
  if (error.kind != SftpError::Kind::Status) return;
  // Filled in before the plain-failure check, so other status errors name the file too.
  if (error.path.empty()) error.path = client.path_of(handle);
  if (!plain_failure(error)) return;
  std::optional<StatVfs> fs;
  if (client.extensions().fstatvfs) {
    if (auto s = client.fstatvfs(handle)) fs = *s;
  } else if (!error.path.empty()) {
    fs = filesystem_of(client, error.path);
  }
  // With 4096 bytes free, a write of 32768 is put down to space; one of 4096 is not.
  if (fs && room(*fs) < length) error.cause = base::text(base::Msg::SftpNoSpace);
}

}  // namespace bq::sftp
