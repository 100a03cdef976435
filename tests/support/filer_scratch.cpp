#include "support/filer_scratch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/sshd_fixture.hpp"

namespace bq::test {

namespace fs = std::filesystem;

Json pane_args(const std::string& route, Json own) {
  Json args = {{"paneId", nullptr}, {"paneType", "LocalFiler"}, {"shellType", "bash"}, {"host", nullptr}};
  if (route == "wsl") args["shellType"] = "wsl";
  if (route == "ssh") args = {{"paneId", 4}, {"paneType", "SftpFiler"}, {"shellType", ""}, {"host", "web"}};
  for (auto& [k, v] : own.items()) args[k] = v;
  return args;
}

void set_backend(BridgeClient& page, const char* backend) {
  auto settings = page.call("load_settings");
  ASSERT_TRUE(settings && settings->ok);
  Json s = settings->value;
  s["file_transfer_backend"] = backend;
  auto saved = page.call("save_settings", {{"settings", s}});
  ASSERT_TRUE(saved && saved->ok) << (saved ? saved->value.dump() : "no answer");
}

ServedAppOptions with_home(const fs::path& home, std::map<std::string, std::string> env) {
  fs::create_directories(home);
  env["HOME"] = home.string();
  for (auto& [k, v] : nss_wrapper_env(home)) env[k] = v;
  return ServedAppOptions{.env = std::move(env)};
}

std::string describe_entry(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  const auto head = fmt::format("{:04o} {}:{}", st.st_mode & 07777, st.st_uid, st.st_gid);
  if (S_ISLNK(st.st_mode)) return "link -> " + fs::read_symlink(path).string();
  if (S_ISDIR(st.st_mode)) return "dir " + head;
  std::ifstream in(path, std::ios::binary);
  return "file " + head + " [" + std::string((std::istreambuf_iterator<char>(in)), {}) + "]";
}

TreeSnapshot snapshot_tree(const fs::path& root) {
  TreeSnapshot out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    out[fs::relative(it->path(), root).string()] = describe_entry(it->path());
  }
  return out;
}

void chown_tree(const fs::path& root, uid_t uid, gid_t gid) {
  ::lchown(root.c_str(), uid, gid);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    ::lchown(it->path().c_str(), uid, gid);
  }
}

}  // namespace bq::test
