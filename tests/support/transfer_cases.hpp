#pragma once
// What the tests of what a transfer carries share: a fresh pair of folders per case on both sides of
// a test sshd, calls of the remote pane, OpenSSH's own sftp as the oracle, and the modes of trees.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/filer_scratch.hpp"

namespace bq::test {

// Writes `text` to `p` (parents made) and gives it `mode`.
void write_mode_file(const std::filesystem::path& p, const std::string& text, mode_t mode = 0644);
struct stat lstat_of(const std::filesystem::path& p);
mode_t mode_of(const std::filesystem::path& p);
std::string octal(mode_t m);

// The mode of every entry of `type` at or below `root` (links not followed), by relative path ("."
// for `root` itself when it is of that type).
std::map<std::string, std::string> modes_below(const std::filesystem::path& root,
                                               std::filesystem::file_type type = std::filesystem::file_type::regular);

class TransferCasesTest : public FilerRoutesTest {
protected:
  // A fresh pair of folders for one case: `local` on this side, `remote` in the server's work folder
  // (given to the login user once filled, see give_remote).
  struct Case {
    std::filesystem::path local, remote;
  };
  Case fresh(const char* backend);
  // Everything at or below `p` (links themselves too) owned by the server's login user.
  void give_remote(const std::filesystem::path& p) const;

  // A call of the remote pane that must succeed, and one whose answer is the test's to judge.
  BridgeReply call_ok(const std::string& cmd, Json own);
  BridgeReply call_any(const std::string& cmd, Json own);

  // OpenSSH's sftp with the served app's client files, running `batch` (one command a line).
  void openssh_sftp(const std::string& batch);

private:
  int cases_ = 0;
};

}  // namespace bq::test
