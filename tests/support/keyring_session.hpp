#pragma once
// Tests that need a real keyring run themselves again inside a private session bus with an unlocked
// keyring of their own (never the developer's).
#include <string>

namespace bq::test {

// True inside such a run.
bool in_private_keyring();
// Runs this test binary again, filtered to `gtest_filter`, inside a private bus and keyring; the exit
// status of that run (0: passed), or -1 when dbus-run-session or gnome-keyring-daemon is missing.
int rerun_in_private_keyring(const std::string& gtest_filter);
// DBUS_SESSION_BUS_ADDRESS for a served program: the private bus inside such a run, else none, so
// that no test ever reaches the developer's keyring.
std::string keyring_bus_for_child();

}  // namespace bq::test
