/*
 * Checks the words an SFTP error is shown with, and the folder worked out from a path. Each status
 * error is built once and turned into text in English and then in Japanese, so the language has to
 * be looked up when text() is called, not when the error is made.
 */
#include <gtest/gtest.h>

#include "base/interface_language.hpp"
#include "base/messages.hpp"
#include "connection_backend/sftp/failure_cause.hpp"
#include "connection_backend/sftp/sftp_error.hpp"
#include "connection_backend/sftp/sftp_protocol.hpp"

namespace bq::sftp {
namespace {

// An empty path or cause means that none is known, and text() then leaves it out.
SftpError status(StatusCode code, std::string message, std::string path = {}, std::string cause = {}) {
  return SftpError{SftpError::Kind::Status, static_cast<std::uint32_t>(code), std::move(message), std::move(path), std::move(cause)};
}

TEST(SftpErrorWords, AStatusNamesItsPathAndItsReasonOnce) {
  const base::ScopedLanguage english(base::Language::English);
  struct Case {
    const char* name;
    SftpError error;
    const char* english;
    const char* japanese;
  };
  // A message that only repeats the status name is shown once, and a different one follows the
  // name. Only the name is translated, the server's words are not.
  const Case cases[] = {
      {"OpenSSH repeats the name", status(StatusCode::NoSuchFile, "No such file", "/srv/a"), "/srv/a: No such file",
       "/srv/a: ファイルがありません"},
      {"another server says more", status(StatusCode::PermissionDenied, "access denied by policy", "/srv/b"),
       "/srv/b: Permission denied: access denied by policy", "/srv/b: アクセスが拒否されました: access denied by policy"},
      {"a cause found out replaces the plain failure", status(StatusCode::Failure, "Failure", "/srv/c", "File exists"),
       "/srv/c: File exists", "/srv/c: File exists"},
      {"no path known", status(StatusCode::Failure, "Failure"), "Failure", "失敗しました"},
      {"a status without a name", status(static_cast<StatusCode>(99), "odd", "/x"), "/x: Status 99: odd", "/x: Status 99: odd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.text(), c.english);
    // Lasts for one turn of the loop, so the next case starts in English again.
    const base::ScopedLanguage japanese(base::Language::Japanese);
    EXPECT_EQ(c.error.text(), c.japanese);
  }
  // Errors that are no status keep their words.
  const base::ScopedLanguage japanese(base::Language::Japanese);
  // The path is given but must not appear.
  EXPECT_EQ((SftpError{SftpError::Kind::Io, 0, "Broken pipe", "/ignored"}).text(), "I/O: Broken pipe");
}

// A slash at the end does not count as a level, a bare name lies in ".", and the root is its own
// folder.
TEST(SftpErrorWords, TheFolderOfAPath) {
  EXPECT_EQ(folder_of("/srv/a/b.txt"), "/srv/a");
  EXPECT_EQ(folder_of("/srv/a/dir/"), "/srv/a");
  EXPECT_EQ(folder_of("/b.txt"), "/");
  EXPECT_EQ(folder_of("b.txt"), ".");
  EXPECT_EQ(folder_of("./src/b"), "./src");
  EXPECT_EQ(folder_of("/"), "/");
}

}  // namespace
}  // namespace bq::sftp
