/*
 * Starts the test binary again under its own session bus and keyring, with a marker variable that
 * tells the rerun where it is.
 */
#include "support/keyring_session.hpp"

#include <cstdlib>
#include <filesystem>

#include "support/test_env.hpp"

namespace bq::test {

bool in_private_keyring() { return std::getenv("BQ_KEYRING_SESSION") != nullptr; }

int rerun_in_private_keyring(const std::string& gtest_filter) {
  if (std::system("command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null") != 0) return -1;
  TempDir keyring_home;
  const std::string home = keyring_home.path().string();
  // Resolved here because in the child shell the same link would name the shell.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  // The binary and the filter reach the inner shell as $0 and $1. The printf feeds the unlock an
  // empty password line, and exec makes the test's exit status the shell's own.
  const std::string cmd = "cd '" + home + "' && env HOME='" + home + "' XDG_DATA_HOME='" + home +
                          "/data' BQ_KEYRING_SESSION=1 dbus-run-session -- sh -c "
                          "'printf \"\\n\" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec \"$0\" "
                          "--gtest_filter=\"$1\"' '" + self + "' '" + gtest_filter + "' 2>&1";
  return std::system(cmd.c_str());
}

std::string keyring_bus_for_child() {
  const char* bus = in_private_keyring() ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : nullptr;
  return bus != nullptr ? bus : "";
}

}  // namespace bq::test
