// The small system commands through the real program: what the page sees, and what reaches the OS.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/atomic_file.hpp"
#include "support/bridge_client.hpp"
#include "support/served_app.hpp"
#include "support/test_env.hpp"

namespace bq::app {
namespace {

using test::BridgeClient;
using test::ServedApp;
using test::ServedAppOptions;

// The opener runs as a process of its own and may write after the page has its answer, so this
// polls every 20 ms. An empty file counts as not there yet, because a shell's >> creates the file
// before printf fills it. On timeout the result is "", which fails the caller's comparison.
std::string read_when_present(const std::filesystem::path& p, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (auto text = platform::read_file(p); text && !text->empty()) return *text;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

TEST(SystemCommands, AnswersAndEffects) {
  test::TempDir scratch;
  const auto record = scratch.path() / "opened";
  const auto opener = scratch.path() / "opener.sh";
  // Writes the argument count and the first argument, so a URL split at its space would show as
  // 2|... and not 1|...
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << record.string() << "'\n";
  ::chmod(opener.c_str(), 0700);
  ServedAppOptions o;
  o.env["BRISQUEL_TEST_OPENER"] = opener.string();
  o.env["DBUS_SESSION_BUS_ADDRESS"] = "";
  ServedApp app(o);
  BridgeClient page(app.port(), app.token());

  EXPECT_EQ(page.call("get_platform", {{"ignored", 1}})->value, "linux");
  // Compared as text: key order and the version string both count, so a version bump has to change
  // this line.
  EXPECT_EQ(page.call("get_app_info")->value.dump(), R"({"authors":"The Brisquel developers","name":"Brisquel","version":"1.2.1"})");
  EXPECT_EQ(page.call("is_demo_runtime")->value, false);
  // An empty array passes as a pane, while an array holding a number is refused.
  EXPECT_TRUE(page.call("refresh_demo_terminals", {{"panes", Json::parse(R"([{"paneId":1,"host":"h"},[]])")}})->ok);
  EXPECT_FALSE(page.call("refresh_demo_terminals", {{"panes", Json::parse("[[1]]")}})->ok);

  // Links: one argument, never a shell; other schemes are refused.
  const std::string tricky = "https://example.invalid/a b?x=1&y='\"$(touch /tmp/bq-pwned)\"";
  const auto refused = page.call("open_url_external", {{"url", "file:///etc/passwd"}});
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->value, "refusing to open this address");
  EXPECT_EQ(page.call("open_url_external", {{"url", tricky}})->value, nullptr);
  // The script appends, so this whole-file match also fails if the refused file: address had left
  // a line of its own first.
  EXPECT_EQ(read_when_present(record, std::chrono::seconds(5)), "1|" + tricky + "\n");
  EXPECT_FALSE(std::filesystem::exists("/tmp/bq-pwned"));

  // A page's line stays one diagnostic line.
  EXPECT_TRUE(page.call("log_message", {{"msg", "first\nsecond\x1b[31m"}})->ok);
  const auto err = app.stderr_text();
  EXPECT_NE(err.find("[frontend] first\\nsecond\\x1b[31m\n"), std::string::npos) << err;

  // session.json: opaque text, stored and returned unchanged; null when there is none.
  EXPECT_EQ(page.call("load_session")->value, nullptr);
  const std::string session = R"({"panes":[],"x":"日本"})";
  // Has to stay after the null check above, since one app with one config folder serves the whole
  // test.
  EXPECT_TRUE(page.call("save_session", {{"session", session}})->ok);
  EXPECT_EQ(page.call("load_session")->value, session);
  struct stat st {};
  ASSERT_EQ(::stat((app.config_dir() / "brisquel" / "session.json").c_str(), &st), 0);
  // The mask keeps the setuid, setgid and sticky bits, so those must be clear too.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The log counts bytes, not characters: this session has 21 characters but 25 bytes, as 日 and 本
  // take three each.
  EXPECT_NE(app.stderr_text().find("[load_session] Session loaded (" + std::to_string(session.size()) + " bytes)"),
            std::string::npos);

  auto fonts = page.call("get_system_fonts")->value;
  ASSERT_TRUE(fonts.is_array());
  EXPECT_FALSE(fonts.empty());
  // The replace-rule check answers with the engine's reason, or null for a pattern that compiles.
  EXPECT_TRUE(page.call("check_replace_pattern", {{"pattern", "(\\d+)ms"}})->value.is_null());
  EXPECT_TRUE(page.call("check_replace_pattern", {{"pattern", "a["}})->value.is_string());
  auto distributions = page.call("get_wsl_distributions")->value;
  ASSERT_TRUE(distributions.is_array());
  EXPECT_EQ(distributions.size(), 1u);
}

}  // namespace
}  // namespace bq::app
