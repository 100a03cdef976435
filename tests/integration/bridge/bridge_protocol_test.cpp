/*
 * Runs the served program as a real process and talks to it over page connections, checking who
 * gets an answer, how bad calls are refused and how the process ends. A connection is opened with
 * the port and token of the running app, then calls go out by command name and come back as a
 * result or an error text. The options of the client leave out the hello, replace the token or set
 * an origin, which is how the refusals are provoked.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/bridge_client.hpp"
#include "support/served_app.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;

// The test framework builds a new fixture for each test, so each one starts its own process and no
// connection or pane carries over. Tests that end the process or set its environment start their
// own app instead.
class BridgeProtocol : public ::testing::Test {
protected:
  ServedApp app_;
};

TEST_F(BridgeProtocol, AnswersCallsOnceTheTokenIsPresented) {
  BridgeClient page(app_.port(), app_.token());
  ASSERT_TRUE(page.ready());
  // An argument the command does not use must not make the call fail.
  auto r = page.call("get_platform", {{"ignored", true}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->ok);
  EXPECT_EQ(r->value, "linux");
  auto info = page.call("get_app_info");
  ASSERT_TRUE(info);
  // Comparing the dumped text checks the whole object, so an added field or a new version number
  // fails here too.
  EXPECT_EQ(info->value.dump(), R"({"authors":"The Brisquel developers","name":"Brisquel","version":"1.2.1"})");
}

TEST_F(BridgeProtocol, UnknownNamesAndBadArgumentsAreRejectedByName) {
  BridgeClient page(app_.port(), app_.token());
  // Near misses: a letter short, a capital, a trailing space. Names must match exactly, with no
  // trimming or case folding.
  for (const char* name : {"pty_writ", "Pty_write", "pty_write "}) {
    auto r = page.call(name, {{"paneId", 0}, {"data", "x"}});
    ASSERT_TRUE(r) << name;
    EXPECT_FALSE(r->ok);
    EXPECT_NE(r->value.get<std::string>().find(name), std::string::npos) << r->value;
  }
  for (const Json& id : {Json(256), Json(-1), Json(1.5)}) {
    auto r = page.call("pty_write", {{"paneId", id}, {"data", "x"}});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_NE(r->value.get<std::string>().find("`paneId`"), std::string::npos) << r->value;
  }
  // Here `cols` has the wrong type and `host` is absent; the error must name the first and not
  // mention the second.
  auto r = page.call("init_pty", {{"paneId", 0}, {"cols", "x"}, {"rows", 24}, {"shellType", "bash"}});
  ASSERT_TRUE(r);
  const auto text = r->value.get<std::string>();
  EXPECT_NE(text.find("`cols`"), std::string::npos) << text;
  EXPECT_EQ(text.find("host"), std::string::npos) << text;
  // An async command with a missing argument fails from its task with the same kind of message.
  auto pick = page.call("filer_pick_file_to_download", Json::object());
  ASSERT_TRUE(pick);
  EXPECT_FALSE(pick->ok);
  EXPECT_NE(pick->value.get<std::string>().find("`defaultPath`"), std::string::npos) << pick->value;
}

TEST_F(BridgeProtocol, PagesWithoutTheTokenOrFromAForeignOriginGetNoAnswer) {
  {
    // Silence is the expected result, so this call uses up its whole timeout, which is therefore
    // kept short.
    BridgeClient no_hello(app_.port(), app_.token(), {.send_hello = false});
    EXPECT_FALSE(no_hello.call("get_platform", Json::object(), 1500ms));
  }
  {
    BridgeClient wrong(app_.port(), app_.token(), {.token_override = std::string(64, '0')});
    EXPECT_FALSE(wrong.ready());
    // The server may have closed the connection by now or left it open; both pass, but an open one
    // must stay unanswered.
    if (!wrong.closed()) {
      EXPECT_FALSE(wrong.call("get_platform", Json::object(), 1500ms));
    }
  }
  // A foreign origin is refused while connecting, so the constructor itself throws.
  EXPECT_THROW(BridgeClient(app_.port(), app_.token(), {.origin = "http://evil.example"}), std::exception);
  {
    // The page's own origin is welcome, and still needs the token.
    const auto own = "http://127.0.0.1:" + std::to_string(app_.port());
    BridgeClient page(app_.port(), app_.token(), {.origin = own});
    EXPECT_TRUE(page.ready());
    BridgeClient tokenless(app_.port(), app_.token(), {.origin = own, .send_hello = false});
    EXPECT_FALSE(tokenless.call("get_platform", Json::object(), 1500ms));
  }
}

TEST_F(BridgeProtocol, ASilentConnectionIsClosedAfterFiveSeconds) {
  BridgeClient idle(app_.port(), app_.token(), {.send_hello = false});
  const auto deadline = std::chrono::steady_clock::now() + 8s;
  while (!idle.closed() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(idle.closed());
}

TEST(BridgeLifecycle, QuitAppEndsTheProcessWithZero) {
  ServedApp app;
  BridgeClient page(app.port(), app.token());
  // Sent without waiting for a reply, as the process may be gone before one arrives.
  page.send_call("quit_app");
  EXPECT_EQ(app.wait_exit(5s), 0);
}

TEST(BridgeLifecycle, SigtermEndsTheProcessWithZero) {
  ServedApp app;
  ::kill(app.pid(), SIGTERM);
  // Unhandled, the signal would kill the process; a zero exit status shows that it shut down by
  // itself.
  EXPECT_EQ(app.wait_exit(5s), 0);
}

}  // namespace
}  // namespace bq::test

namespace bq::test {
namespace {

TEST(BridgePlugins, ClipboardRoundTripAndOpenerAllowList) {
  TempDir dir;
  const auto opener = dir.path() / "opener.sh";
  const auto record = dir.path() / "opened.txt";
  {
    // The inner scope closes the script before it is run, since Linux refuses to execute a file
    // still open for writing.
    std::ofstream script(opener);
    // The script appends its first argument as one line, so an address split at its space or `&`
    // would show up as a different line.
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
  }
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  ServedApp app({.env = {{"BRISQUEL_TEST_OPENER", opener.string()}}});
  BridgeClient page(app.port(), app.token());
  const std::string text = "line one\nline two\t'quoted' \"and\" $HOME\n";
  auto w = page.call("plugin:clipboard-manager|write_text", {{"text", text}});
  ASSERT_TRUE(w && w->ok) << (w ? w->value.dump() : "no answer");
  auto r = page.call("plugin:clipboard-manager|read_text");
  ASSERT_TRUE(r && r->ok);
  EXPECT_EQ(r->value, text);

  auto bad = page.call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}});
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->ok);
  auto good = page.call("plugin:opener|open_url", {{"url", "https://example.com/a b&c"}});
  ASSERT_TRUE(good && good->ok);
  // The opener is a separate process and may write its record after the call is answered, hence
  // the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(record);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "https://example.com/a b&c");
  EXPECT_FALSE(std::getline(in, line));  // the refused address never reached the opener
}

}  // namespace
}  // namespace bq::test
