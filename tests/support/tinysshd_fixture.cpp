/*
 * Builds a throwaway home, account files and host keys, then has tcpserver start a tinysshd for
 * each connection. The server finds its login user through nss_wrapper, which reads the passwd and
 * group files written here, so these and the keys must exist before start_listening() runs. Tests
 * check unavailable() first, because the constructor relies on a private scratch root being found.
 */
#include "support/tinysshd_fixture.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/spawn.hpp"
#include "support/loopback.hpp"

namespace bq::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTinysshd = "/usr/sbin/tinysshd";
constexpr const char* kMakeKey = "/usr/sbin/tinysshd-makekey";
constexpr const char* kPrintKey = "/usr/sbin/tinysshd-printkey";
constexpr const char* kTcpServer = "/usr/bin/tcpserver";
constexpr const char* kSftpServer = "/usr/lib/openssh/sftp-server";
constexpr const char* kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";

// The first directory at or above `dir` that others may write to (tinysshd refuses a home below it).
std::optional<fs::path> writable_by_others(fs::path dir) {
  // Walks up to the root and tests the group and other write bits alone, so a sticky /tmp (mode
  // 1777) counts as open too. For /tmp/build it returns /tmp when build itself is 0755. A path
  // that cannot be examined is passed over, and a relative path ends when its parent becomes
  // empty.
  for (;; dir = dir.parent_path()) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return dir;
    if (dir == dir.root_path() || dir.empty()) return std::nullopt;
  }
}

// Where the homes go: under the build tree when no directory above it is open to others; a clone
// under a shared directory (/tmp, a group-writable checkout) uses the root-only /run instead.
std::optional<fs::path> scratch_root() {
  // Without root the second candidate is an empty path, which the loop skips, leaving only the
  // build tree.
  const std::vector<fs::path> candidates = {fs::path(BQ_BINARY_DIR), ::geteuid() == 0 ? fs::path("/run") : fs::path()};
  for (const auto& base : candidates)
    if (!base.empty() && !writable_by_others(base)) return base / "brisquel-tinysshd-homes";
  return std::nullopt;
}

std::string captured(const std::vector<std::string>& argv) {
  auto done = platform::run_capture(argv);
  if (!done || !done->ok()) throw std::runtime_error("tinysshd fixture: failed: " + argv.front());
  return done->out;
}

}  // namespace

std::optional<std::string> TinysshServer::unavailable() {
  for (const char* path : {kTinysshd, kMakeKey, kPrintKey, kTcpServer, kNssWrapper})
    if (::access(path, R_OK) != 0)
      return std::string("the tinysshd server needs ") + path +
             " (Debian packages tinysshd, ucspi-tcp and libnss-wrapper; scripts/install-deps installs them)";
  if (!scratch_root()) {
    // The directory named is the build tree's own open ancestor, which is the one a developer can
    // change.
    const auto open = writable_by_others(fs::path(BQ_BINARY_DIR)).value_or(fs::path(BQ_BINARY_DIR));
    return "tinysshd refuses a home below " + open.string() + ", which others may write to";
  }
  return std::nullopt;
}

TinysshServer::TinysshServer(TinysshOptions options) {
  // value() throws std::bad_optional_access when there is no private place, the case that
  // unavailable() reports beforehand.
  const fs::path root = scratch_root().value();
  fs::create_directories(root);
  ::chmod(root.c_str(), 0700);
  std::string pattern = (root / "home-XXXXXX").string();
  // mkdtemp creates the directory with mode 0700 and writes its final name over the X's in
  // `pattern`.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("tinysshd fixture: mkdtemp failed");
  home_root_ = pattern;
  fs::create_directories(home() / ".ssh");
  ::chmod(home().c_str(), 0700);
  ::chmod((home() / ".ssh").c_str(), 0700);
  // The server looks in the home while the fixture keeps its key list elsewhere; through the link,
  // later changes to that list show up in the home at once.
  fs::create_symlink(authorized_keys(), home() / ".ssh" / "authorized_keys");
  // The entry carries our own uid and gid, so only the name and home differ from the real account.
  // Each temporary stream closes at the end of its statement, so the files are complete before a
  // server reads them.
  std::ofstream(dir() / "passwd") << user_ << ":x:" << ::getuid() << ":" << ::getgid() << ":Tester:"
                                  << home().string() << ":/bin/sh\n";
  std::ofstream(dir() / "group") << user_ << ":x:" << ::getgid() << ":\n";
  const std::map<std::string, std::string> env{{"LD_PRELOAD", kNssWrapper},
                                               {"NSS_WRAPPER_PASSWD", (dir() / "passwd").string()},
                                               {"NSS_WRAPPER_GROUP", (dir() / "group").string()}};

  const auto keys = dir() / "host_keys";
  // The key directory has to be made before the print program can read the public key from it.
  captured({kMakeKey, keys.string()});
  const auto pub = dir() / "host_ed25519.pub";
  std::ofstream(pub) << captured({kPrintKey, keys.string()});
  host_key_pubs_.push_back(pub);

  try {
    start_listening([&](unsigned short port) {
      std::vector<std::string> argv{kTcpServer, "-HRDl0", "127.0.0.1", std::to_string(port), kTinysshd, "-vv"};
      // Options go in ahead of the key directory, which is tinysshd's last argument.
      if (options.sftp) argv.insert(argv.end(), {"-x", std::string("sftp=") + kSftpServer});
      argv.push_back(keys.string());
      return argv;
    }, env, "tinysshd fixture: tcpserver");
  } catch (...) {
    // A constructor that throws never gets its destructor run, so the scratch home is removed here
    // before the error goes on.
    std::error_code ignored;
    fs::remove_all(home_root_, ignored);
    throw;
  }
}

TinysshServer::~TinysshServer() {
  // The server is ended before its home, keys and account files are removed from under it.
  process_.kill();
  std::error_code ignored;
  fs::remove_all(home_root_, ignored);
}

}  // namespace bq::test
