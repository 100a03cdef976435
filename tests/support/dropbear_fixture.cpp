/*
 * Runs a real Dropbear server under the current uid, with an account that exists only for that
 * process. The constructor writes passwd and group files in the scratch directory, and the
 * preloaded nss_wrapper library makes the server read those in place of the system's. Host keys
 * are made next, with their public halves converted to OpenSSH lines, and then the server is
 * started with arguments that follow the options. A helper command that fails ends the
 * construction with an exception.
 */
#include "support/dropbear_fixture.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/spawn.hpp"
#include "support/loopback.hpp"
#include "support/test_files.hpp"

namespace bq::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kDropbear = "/usr/sbin/dropbear";
constexpr const char* kDropbearKey = "/usr/bin/dropbearkey";
constexpr const char* kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";

// `argv` needs at least two elements, because the failure message quotes the second.
std::string captured(const std::vector<std::string>& argv) {
  auto done = platform::run_capture(argv);
  if (!done || !done->ok()) throw std::runtime_error("dropbear fixture: failed: " + argv.front() + " " + argv.at(1));
  return done->out;
}

// The OpenSSH form of a Dropbear host key's public half (the line `dropbearkey -y` prints).
std::string public_line(const fs::path& key) {
  const auto out = captured({kDropbearKey, "-y", "-f", key.string()});
  for (std::size_t at = 0; at < out.size();) {
    auto end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const auto line = out.substr(at, end - at);
    // Cuts the trailing comment at the last space: "ssh-ed25519 AAAA me@box" becomes "ssh-ed25519
    // AAAA". Other lines of the output, such as headings, are skipped.
    if (line.starts_with("ssh-") || line.starts_with("ecdsa-")) return line.substr(0, line.rfind(' '));
    at = end + 1;
  }
  throw std::runtime_error("dropbear fixture: no public key in: " + out);
}

}  // namespace

std::optional<std::string> DropbearServer::unavailable() {
  for (const char* path : {kDropbear, kDropbearKey, kNssWrapper})
    if (::access(path, X_OK) != 0 && ::access(path, R_OK) != 0)
      return std::string("the Dropbear server needs ") + path +
             " (Debian packages dropbear-bin and libnss-wrapper; scripts/install-deps installs them)";
  return std::nullopt;
}

DropbearServer::DropbearServer(DropbearOptions options) {
  // The login user's home and passwd entry, seen by the server alone.
  fs::create_directories(home() / ".ssh");
  ::chmod(home().c_str(), 0700);
  ::chmod((home() / ".ssh").c_str(), 0700);
  // A link rather than a copy, so later changes to the fixture's file show up in the login home
  // too.
  fs::create_symlink(authorized_keys(), home() / ".ssh" / "authorized_keys");
  // openssl ends its output with a newline, which would break the passwd entry in two right after
  // the hash, so it is stripped before use.
  auto hash = captured({"openssl", "passwd", "-6", password()});
  while (!hash.empty() && hash.back() == '\n') hash.pop_back();
  std::ofstream(dir() / "passwd") << user_ << ":" << hash << ":" << ::getuid() << ":" << ::getgid() << ":Tester:"
                                  << home().string() << ":/bin/sh\n";
  std::ofstream(dir() / "group") << user_ << ":x:" << ::getgid() << ":\n";
  // Handed to the server's start only; the key and hash commands run without the wrapper.
  const std::map<std::string, std::string> env{{"LD_PRELOAD", kNssWrapper},
                                               {"NSS_WRAPPER_PASSWD", (dir() / "passwd").string()},
                                               {"NSS_WRAPPER_GROUP", (dir() / "group").string()}};

  std::vector<std::string> keys;
  for (const auto& type : options.host_key_types) {
    const auto key = dir() / ("host_" + type);
    captured({kDropbearKey, "-t", type, "-f", key.string()});
    const auto pub = fs::path(key.string() + ".pub");
    std::ofstream(pub) << public_line(key) << "\n";
    host_key_pubs_.push_back(pub);
    keys.insert(keys.end(), {"-r", key.string()});
  }

  // The port is known only inside this callback, so the argument list is built there, while the
  // keys are made once beforehand. Without a password option -s turns password logins off, and -j
  // with -k turns off forwarding in both directions.
  start_listening([&](unsigned short port) {
    std::vector<std::string> argv{kDropbear, "-F", "-E", "-m", "-p", "127.0.0.1:" + std::to_string(port),
                                  "-P", (dir() / "dropbear.pid").string()};
    argv.insert(argv.end(), keys.begin(), keys.end());
    if (!options.password) argv.push_back("-s");
    if (options.two_factor) argv.push_back("-t");
    if (!options.forwarding) argv.insert(argv.end(), {"-j", "-k"});
    return argv;
  }, env, "dropbear fixture: dropbear");
}

}  // namespace bq::test
