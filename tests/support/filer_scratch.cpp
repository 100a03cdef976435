/*
 * Builds scratch trees for file operation tests, runs bridge commands on them over a chosen route,
 * and compares what is on disk with what should be there. A tree on disk becomes a snapshot of
 * relative paths and text descriptions; the key functions then apply to an earlier snapshot what a
 * command should have done, and expect_tree compares it with a fresh one. The fixture ties this to
 * an SSH server and a page of the application, and remembers the transfer backend last set so that
 * its calls change the setting only when the route needs it.
 */
#include "support/filer_scratch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/hostile_tree.hpp"
#include "support/sshd_fixture.hpp"

namespace bq::test {

namespace fs = std::filesystem;

// "ssh" and "builtin" give the same pane; what tells them apart is the backend setting that
// FilerRoutesTest::call makes first. Fields in `own` are laid over the defaults last, so a test
// can replace any of them.
Json pane_args(const std::string& route, Json own) {
  Json args = {{"paneId", nullptr}, {"paneType", "LocalFiler"}, {"shellType", "bash"}, {"host", nullptr}};
  if (route == "wsl") args["shellType"] = "wsl";
  if (route == "ssh" || route == "builtin") args = {{"paneId", 4}, {"paneType", "SftpFiler"}, {"shellType", ""}, {"host", "web"}};
  for (auto& [k, v] : own.items()) args[k] = v;
  return args;
}

void set_setting(BridgeClient& page, const char* key, const Json& value) {
  auto settings = page.call("load_settings");
  ASSERT_TRUE(settings && settings->ok);
  // The whole settings object is sent back with one key changed, so the other settings keep their
  // values. A failed ASSERT leaves only this function; the caller runs on.
  Json s = settings->value;
  s[key] = value;
  auto saved = page.call("save_settings", {{"settings", s}});
  ASSERT_TRUE(saved && saved->ok) << (saved ? saved->value.dump() : "no answer");
}

void set_backend(BridgeClient& page, const char* backend) { set_setting(page, "file_transfer_backend", backend); }

ServedAppOptions with_home(const fs::path& home, std::map<std::string, std::string> env) {
  fs::create_directories(home);
  env["HOME"] = home.string();
  // Comes after the caller's variables and wins over them, as HOME does.
  for (auto& [k, v] : nss_wrapper_env(home)) env[k] = v;
  return ServedAppOptions{.env = std::move(env)};
}

// Examples: "file 0644 1000:1000 [cmd]", "dir 0755 0:0", "link -> target". lstat keeps a link from
// being followed, so a dangling one is described and not called missing.
std::string describe_entry(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  // The mask keeps set-user-ID, set-group-ID and sticky bits: 04755 prints as 4755.
  const auto head = fmt::format("{:04o} {}:{}", st.st_mode & 07777, st.st_uid, st.st_gid);
  if (S_ISLNK(st.st_mode)) return "link -> " + fs::read_symlink(path).string();
  if (S_ISDIR(st.st_mode)) return "dir " + head;
  std::ifstream in(path, std::ios::binary);
  return "file " + head + " [" + std::string((std::istreambuf_iterator<char>(in)), {}) + "]";
}

TreeSnapshot snapshot_tree(const fs::path& root) {
  TreeSnapshot out;
  // The iterator does not enter links to directories by default, so a link out of the tree stays
  // one entry. The root itself is not listed.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    out[it->path().lexically_relative(root).string()] = describe_entry(it->path());
  }
  return out;
}

void chown_tree(const fs::path& root, uid_t uid, gid_t gid) {
  ::lchown(root.c_str(), uid, gid);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    ::lchown(it->path().c_str(), uid, gid);
  }
}

// The expected state: a value ending in "*" matches any description with that start.
void expect_tree(const TreeSnapshot& got, const TreeSnapshot& want) {
  std::vector<std::string> got_keys, want_keys;
  for (const auto& [k, v] : got) got_keys.push_back(k);
  for (const auto& [k, v] : want) want_keys.push_back(k);
  // Paths first: a missing or extra entry stops the comparison here, so got.at(k) below finds each
  // key.
  ASSERT_EQ(got_keys, want_keys);
  for (const auto& [k, v] : want) {
    SCOPED_TRACE(k);
    if (v.ends_with('*')) {
      EXPECT_TRUE(got.at(k).starts_with(v.substr(0, v.size() - 1))) << got.at(k);
    } else {
      EXPECT_EQ(got.at(k), v);
    }
  }
}

// Renames every key at or below `from` to the same place below `to`.
void move_keys(TreeSnapshot& tree, const std::string& from, const std::string& to) {
  // Built aside because keys cannot change in place. Moving "a" to "b" turns "a/x" into "b/x" and
  // leaves "ab" alone, thanks to the slash in the prefix.
  TreeSnapshot out;
  for (auto& [k, v] : tree) {
    if (k == from) out[to] = v;
    else if (k.starts_with(from + "/")) out[to + k.substr(from.size())] = v;
    else out[k] = v;
  }
  tree = std::move(out);
}

void copy_keys(TreeSnapshot& tree, const std::string& from, const std::string& to) {
  // Collected first and added afterwards, so copying a folder into itself does not copy the
  // copies. Entries already at the destination stay unless a copied one has the same path.
  TreeSnapshot add;
  for (const auto& [k, v] : tree) {
    if (k == from) add[to] = v;
    else if (k.starts_with(from + "/")) add[to + k.substr(from.size())] = v;
  }
  for (auto& [k, v] : add) tree[k] = v;
}

void erase_keys(TreeSnapshot& tree, const std::string& at) {
  std::erase_if(tree, [&](const auto& kv) { return kv.first == at || kv.first.starts_with(at + "/"); });
}

TreeSnapshot without_owners(TreeSnapshot tree) {
  for (auto& [k, v] : tree) {
    if (v.starts_with("file ") || v.starts_with("dir ")) {
      const auto first = v.find(' ');
      // Finds the third space, behind mode and owner, and cuts out both: "file 0644 1000:1000 [x]"
      // becomes "file [x]", and "dir 0755 0:0", which has no third space, becomes "dir". Links are
      // left as they are.
      const auto third = v.find(' ', v.find(' ', first + 1) + 1);
      v = v.substr(0, first) + (third == std::string::npos ? "" : v.substr(third));
    }
  }
  return tree;
}

// Operations work on dir/tree; dir/outside can be reached from there only through "out link", so a
// change to "keep" shows that a link was followed.
fs::path make_scratch(const fs::path& dir) {
  const auto tree = dir / "tree";
  fs::create_directories(tree);
  make_hostile_tree(tree);
  // A shell that got this name unquoted would create a file "pwned", which expect_nothing_ran
  // looks for.
  std::ofstream(tree / "$(touch pwned) old") << "cmd";
  std::ofstream(tree / "sub dir" / "inner") << "inner";
  fs::create_symlink("../../outside", tree / "sub dir" / "out link");
  fs::create_symlink("no such target", tree / "dangling");
  fs::create_directory(tree / "empty");
  fs::create_directory(dir / "outside");
  std::ofstream(dir / "outside" / "keep") << "keep";
  struct stat owner {};
  ::stat(dir.parent_path().c_str(), &owner);
  // Last, so that it covers every entry made above. The owner is taken from the folder above
  // `dir`.
  chown_tree(dir, owner.st_uid, owner.st_gid);
  return dir;
}

void add_mode_entries(const fs::path& dir) {
  fs::create_directories(dir / "read only");
  std::ofstream(dir / "read only" / "inside") << "in";
  for (const char* name : {"script", "secret", "setuid"}) std::ofstream(dir / name) << name;
  fs::create_directory(dir / "shared");
  fs::create_directory(dir / "group");
  struct stat owner {};
  ::stat(dir.parent_path().c_str(), &owner);
  chown_tree(dir, owner.st_uid, owner.st_gid);  // before the modes: a new owner loses set-user-ID
  const std::pair<const char*, mode_t> modes[] = {{"script", 0750}, {"secret", 0400}, {"setuid", 04755},
                                                  {"shared", 01777}, {"group", 02750}, {"read only", 0555}};
  // chmod sets the modes exactly, whatever the umask. "read only" can lose its write bits now
  // because the file inside it already exists.
  for (const auto& [name, mode] : modes) EXPECT_EQ(::chmod((dir / name).c_str(), mode), 0) << name;
}

FilerRoutesTest::FilerRoutesTest(SshdOptions options) : sshd_(std::move(options)) {
  sshd_.write_client_home(home_, "web");
  page_ = std::make_unique<BridgeClient>(app_.port(), app_.token());
  set_backend(*page_, "scp");
}

// A new numbered folder for each call, with a space in its name so that every path below it needs
// correct quoting.
fs::path FilerRoutesTest::next_scratch() { return make_scratch(sshd_.work_dir() / fmt::format("scratch {}", ++scratches_)); }

std::optional<BridgeReply> FilerRoutesTest::call(const std::string& cmd, const std::string& route, Json own,
                                                 std::chrono::milliseconds timeout) {
  // The SSH pane's route is the backend setting's choice.
  const std::string backend = route == "builtin" ? "builtin" : "scp";
  // Local and WSL panes leave the setting alone. For the others it is saved only on a change,
  // which spares a load and a save per call.
  if (route != "local" && route != "wsl" && backend != backend_) {
    set_backend(*page_, backend.c_str());
    backend_ = backend;
  }
  return page_->call(cmd, pane_args(route, std::move(own)), timeout);
}

platform::RunResult FilerRoutesTest::openssh_sftp_run(const std::string& batch) {
  const auto file = root_.path() / fmt::format("batch {}", ++batches_);
  std::ofstream(file) << batch;
  const auto ssh = home_ / ".ssh";
  // The stock client gives a second view of the server, independent of the application. BatchMode
  // makes it fail where it would otherwise ask for a password and hang the test.
  auto r = platform::run_capture({"sftp", "-q", "-F", (ssh / "config").string(), "-o",
                                  "UserKnownHostsFile=" + (ssh / "known_hosts").string(), "-o", "BatchMode=yes", "-b",
                                  file.string(), "web"},
                                 {.time_limit = std::chrono::seconds(120), .env = {{"HOME", home_.string()}}});
  EXPECT_TRUE(r.has_value()) << r.error();
  // If the client could not be run, the failure is already recorded and the caller gets an empty
  // result to go on with.
  return r ? std::move(*r) : platform::RunResult{};
}

void FilerRoutesTest::expect_nothing_ran() const {
  // The client's home, the server user's home and the test's working directory are where a command
  // hidden in a file name would leave its mark.
  for (const auto& place : {home_, sshd_.user_home(), fs::current_path()}) EXPECT_FALSE(fs::exists(place / "pwned")) << place;
}

}  // namespace bq::test
