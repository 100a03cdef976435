/*
 * Makes a batch of keyring calls in three settings: on a thread marked as the event loop's, on a
 * second thread while that mark is alive, and on the first thread after the mark is gone. A helper
 * flattens the results to text, so the test only has to look for the refusal phrase.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/event_loop_thread.hpp"
#include "platform/secret_store.hpp"
#include "support/test_env.hpp"

namespace bq::platform {
namespace {

constexpr std::string_view kRefused = "not called from the window's thread";

// Every keyring call, as "ok" or its error text.
std::vector<std::string> every_keyring_call() {
  const SavedPasswordTarget target{"h", "u", 22};
  // Generic because the calls return different value types; only success and the error string
  // matter here.
  const auto text = [](const auto& r) { return r ? std::string("ok") : r.error(); };
  return {text(lookup_secret("k")),
          text(store_secret("k", "label", "secret")),
          text(clear_secret("k")),
          text(list_saved_passwords(target)),
          text(read_saved_password(target, 0)),
          text(store_saved_password({target, "Password:", 0}, "pw")),
          text(clear_saved_passwords(target))};
}

TEST(KeyringOffTheLoop, EveryCallIsRefusedOnTheEventLoopsThreadAndOnlyThere) {
  const test::ScopedEnv no_bus{"DBUS_SESSION_BUS_ADDRESS", ""};  // off the loop: no keyring, answered at once
  {
    const EventLoopThreadMark mark;
    EXPECT_TRUE(on_event_loop_thread());
    for (const auto& result : every_keyring_call()) EXPECT_NE(result.find(kRefused), std::string::npos) << result;
    // Another thread is not the loop's.
    std::jthread([] {
      // join() runs before the mark's scope closes, so a process-wide flag instead of a per-thread
      // one would fail here.
      EXPECT_FALSE(on_event_loop_thread());
      for (const auto& result : every_keyring_call()) EXPECT_EQ(result.find(kRefused), std::string::npos) << result;
    }).join();
  }
  EXPECT_FALSE(on_event_loop_thread());
  for (const auto& result : every_keyring_call()) EXPECT_EQ(result.find(kRefused), std::string::npos) << result;
}

}  // namespace
}  // namespace bq::platform
