/*
 * These tests pin down pure path rules: cutting a directory off a path, writing a path with a
 * tilde, finding the .ssh root and resolving the path of an identity. The paths are made up and
 * the expected values follow from their text alone. Most rules compare whole components, so
 * .sshkeys and .sshold never count as .ssh.
 */
#include <gtest/gtest.h>

#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using Path = std::optional<fs::path>;

TEST(SshPaths, StripDirPrefixIsCaseSensitiveAndWholeComponent) {
  struct Case { fs::path path, dir; Path out; };
  // An empty path and no path are different answers: the directory itself gives an empty path,
  // whatever its trailing slashes, and a path outside it gives nullopt.
  const Case cases[] = {
      {"/h/.ssh/work/config", "/h/.ssh", fs::path("work/config")},
      {"/h/.ssh/", "/h/.ssh", fs::path()},
      {"/h/.ssh", "/h/.ssh//", fs::path()},
      {"/h/.SSH/work", "/h/.ssh", std::nullopt},  // two spellings, two directories
      {"/h/.sshkeys/id", "/h/.ssh", std::nullopt},
      {"/other", "/h/.ssh", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(strip_dir_prefix(c.path, c.dir), c.out);
  }
  // The key keeps the case of letters and ignores a trailing slash, in line with the prefix rule
  // above.
  EXPECT_NE(path_compare_key("/h/.ssh/Work"), path_compare_key("/h/.ssh/work"));
  EXPECT_EQ(path_compare_key("/h/.ssh/work/"), path_compare_key("/h/.ssh/work"));
}

TEST(SshPaths, TildeFormsOnlyUnderTheHomesSshDirectory) {
  const fs::path home = "/home/ann";
  struct Case { std::string_view in, identity, config; };
  // Only an absolute path under this home's .ssh is shortened. Another .ssh directory, a relative
  // path and a path that already has its tilde come back unchanged.
  const Case cases[] = {
      {"/home/ann/.ssh/work/id", "~/.ssh/work/id", "~/.ssh/work/id"},
      {"/home/ann/.ssh/config", "~/.ssh/config", "~/.ssh/config"},
      {"/home/ann/.ssh/db/config", "~/.ssh/db/config", "~/.ssh/db/config"},
      {"/backup/.ssh/id", "/backup/.ssh/id", "/backup/.ssh/id"},
      {"/home/ann/.sshold/id", "/home/ann/.sshold/id", "/home/ann/.sshold/id"},
      {"~/.ssh/id", "~/.ssh/id", "~/.ssh/id"},
      {"keys/id", "keys/id", "keys/id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(to_tilde_identity_path(c.in, home), c.identity);
    EXPECT_EQ(to_tilde_ssh_path(c.in, home), c.config);
  }
}

TEST(SshPaths, RootsAndIdentityPaths) {
  // The .ssh component is found in any case, and the root keeps the spelling it had.
  EXPECT_EQ(ssh_root_of("/home/ann/.SSH/work/id"), fs::path("/home/ann/.SSH"));
  EXPECT_EQ(ssh_root_of("/home/ann/keys/id"), std::nullopt);
  // Two paths with the same root yield it once; different roots keep the order of the arguments.
  // If neither path has a root, the .ssh of the home is used.
  EXPECT_EQ(config_scan_roots("/home/ann", "/home/ann/.ssh/a", "/home/ann/.ssh/b"),
            std::vector<fs::path>{"/home/ann/.ssh"});
  EXPECT_EQ(config_scan_roots("/home/ann", "/mnt/x/.ssh/a", "/home/ann/.ssh/b"),
            (std::vector<fs::path>{"/mnt/x/.ssh", "/home/ann/.ssh"}));
  EXPECT_EQ(config_scan_roots("/home/ann", "/a", "/b"), std::vector<fs::path>{"/home/ann/.ssh"});
  const std::optional<fs::path> ssh = fs::path("/mnt/x/.ssh");
  // A given ssh root takes the place of ~/.ssh, and also of a leading relative .ssh. Other tilde
  // paths resolve against the home, while a bare name or a lone "~" is returned as it came.
  EXPECT_EQ(resolve_identity_path("~/.ssh/id rsa", "/home/ann", ssh), fs::path("/mnt/x/.ssh/id rsa"));
  EXPECT_EQ(resolve_identity_path(".ssh/id", "/home/ann", ssh), fs::path("/mnt/x/.ssh/id"));
  EXPECT_EQ(resolve_identity_path("~/keys/id", "/home/ann", std::nullopt), fs::path("/home/ann/keys/id"));
  EXPECT_EQ(resolve_identity_path("id_rsa", "/home/ann", ssh), fs::path("id_rsa"));
  EXPECT_EQ(resolve_identity_path("~", "/home/ann", ssh), fs::path("~"));
}

}  // namespace
}  // namespace bq::ssh_hosts
