#pragma once
// What the file-pane tests over the bridge share: the pane arguments, the backend switch, a served
// app whose home OpenSSH's programs see too, and a snapshot of a whole scratch tree to show that a
// command changed exactly what it was asked to.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/spawn.hpp"
#include "support/bridge_client.hpp"
#include "support/served_app.hpp"
#include "support/sshd_fixture.hpp"

namespace bq::test {

// The `PaneTarget` keys of a pane of `route` ("local", "wsl", "ssh" or "builtin"; the remote pane's
// alias is "web", its id 4), merged into `own`.
Json pane_args(const std::string& route, Json own);

// A pane's route (as pane_args takes it) and the backend setting it runs with.
struct RouteCase {
  const char* route;
  const char* backend;
};
// Every way a pane reaches its files: the local disk, the WSL-style shell, the SSH pane's scp and
// external SFTP backends, and its built-in SFTP session.
inline constexpr RouteCase kEveryRoute[] = {{"local", "scp"}, {"wsl", "scp"}, {"ssh", "scp"}, {"ssh", "sftp"}, {"builtin", "builtin"}};

// Switches one of the served app's settings: `key` takes `value`.
void set_setting(BridgeClient& page, const char* key, const Json& value);
// Switches the served app's `file_transfer_backend`.
void set_backend(BridgeClient& page, const char* backend);

// A served app whose home is `home` for itself and for OpenSSH's programs (which read the passwd
// entry, not HOME).
ServedAppOptions with_home(const std::filesystem::path& home, std::map<std::string, std::string> env = {});

// Every entry below `root` (links not followed) with its kind, mode, owner and content or link target.
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot snapshot_tree(const std::filesystem::path& root);

// The description of one entry as snapshot_tree writes it.
std::string describe_entry(const std::filesystem::path& path);

// The expected state of a scratch: a value ending in "*" matches any description with that start.
void expect_tree(const TreeSnapshot& got, const TreeSnapshot& want);
// Renames every key at or below `from` to the same place below `to`.
void move_keys(TreeSnapshot& tree, const std::string& from, const std::string& to);
// Adds the same place below `to` for every key at or below `from`, keeping those.
void copy_keys(TreeSnapshot& tree, const std::string& from, const std::string& to);
// Drops every key at or below `at`.
void erase_keys(TreeSnapshot& tree, const std::string& at);
// Every description without its mode and owner, for trees whose copies may belong to another user.
TreeSnapshot without_owners(TreeSnapshot tree);

// Makes `dir` as a scratch for commands that change entries, owned like its parent folder:
// "tree" (the hostile tree, a file named like a command, "sub dir" with a file and a link to a
// folder outside the tree, a dangling link, an empty folder) and "outside" (a folder that no
// command may touch). Returns `dir`.
std::filesystem::path make_scratch(const std::filesystem::path& dir);

// Makes the folder `dir` with entries of many modes, all owned like the folder that holds it:
// "script" 0750, "secret" 0400, "setuid" 04755, "shared" 01777, "group" 02750 and "read only" 0555
// with a file inside.
void add_mode_entries(const std::filesystem::path& dir);

// Gives `root` and everything below it (links themselves, not their targets) to `uid`:`gid`.
void chown_tree(const std::filesystem::path& root, uid_t uid, gid_t gid);

// A served page whose SSH pane "web" (id 4, the "scp" backend) reaches a test sshd, with a fresh
// scratch per case in the server's work folder.
class FilerRoutesTest : public testing::Test {
protected:
  FilerRoutesTest() : FilerRoutesTest(SshdOptions{}) {}
  // With a test sshd of these options.
  explicit FilerRoutesTest(SshdOptions options);

  // make_scratch in a new folder of the server's work folder.
  std::filesystem::path next_scratch();
  // Calls `cmd` with the pane of `route` ("local", "wsl", "ssh" or "builtin") and the command's own
  // keys; the remote routes switch the backend setting ("scp" or "builtin") when it differs.
  std::optional<BridgeReply> call(const std::string& cmd, const std::string& route, Json own,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // No name ran as a command: nothing named "pwned" in either home or the working folder.
  void expect_nothing_ran() const;
  // OpenSSH's sftp with the served app's client files, running `batch` (one command a line), and how
  // it ended.
  platform::RunResult openssh_sftp_run(const std::string& batch);

  TempDir root_;
  std::filesystem::path home_ = root_.path() / "home";
  Sshd sshd_;
  ServedApp app_{with_home(home_)};
  std::unique_ptr<BridgeClient> page_;

private:
  int scratches_ = 0;
  int batches_ = 0;
  std::string backend_ = "scp";
};

}  // namespace bq::test
