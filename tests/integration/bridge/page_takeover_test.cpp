// A page load that says hello while another one owns the panes (a reload, a second tab): the older
// page is told it was replaced and let go, the new one gets the panes' recent output again, and the
// programs run on. Real served brisquel, real bash in real PTYs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "support/bridge_client.hpp"
#include "support/served_app.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;

std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

class PageTakeover : public ::testing::Test {
protected:
  std::unique_ptr<BridgeClient> page(const std::string& id) {
    return std::make_unique<BridgeClient>(app_.port(), app_.token(), BridgeClientOptions{.page = id});
  }
  static Json ok(BridgeClient& c, const std::string& cmd, const Json& args = Json::object()) {
    auto r = c.call(cmd, args);
    if (!r) throw std::runtime_error(cmd + ": no answer");
    if (!r->ok) throw std::runtime_error(cmd + " failed: " + r->value.dump());
    return r->value;
  }
  static std::uint8_t start_bash(BridgeClient& c) {
    const std::uint8_t id = ok(c, "open_pane")["pane_ids"].back().get<std::uint8_t>();
    ok(c, "init_pty", {{"paneId", id}, {"cols", 80}, {"rows", 24}, {"host", ""}, {"shellType", "bash"}});
    return id;
  }
  // The shell computes the marker, so the typed command line never contains it.
  static void print(BridgeClient& c, std::uint8_t id, const std::string& stem, int a, int b) {
    ok(c, "pty_write", {{"paneId", id}, {"data", "echo " + stem + "$((" + std::to_string(a) + "+" + std::to_string(b) + "))\r"}});
  }
  static bool replaced(const BridgeClient& c) {
    for (const auto& e : c.events()) {
      if (e.name == "page-replaced") return true;
    }
    return false;
  }

  ServedApp app_;
};

TEST_F(PageTakeover, ANewPageGetsTheOutputOnceAndTheOldOneIsLetGo) {
  BridgeClient listener(app_.port(), app_.token());  // names no page load: only listens alongside
  auto first = page("first");
  const auto id = start_bash(*first);
  print(*first, id, "BEFORE-", 40, 2);
  ASSERT_TRUE(first->wait_output(id, "BEFORE-42", 10s));
  ok(*first, "set_live_workspace", {{"workspace", R"({"panes":[{"id":0,"name":"kept"}]})"}});

  auto second = page("second");
  ASSERT_TRUE(second->ready());
  ASSERT_TRUE(first->wait_event([](const BridgeEvent& e) { return e.name == "page-replaced"; }, 5s));
  // The replay is sent before anything the new page asks: once an answer is in, it is complete.
  const auto live = ok(*second, "get_live_workspace");
  EXPECT_EQ(live["pane_ids"], Json::array({id}));
  EXPECT_EQ(live["workspace"], R"({"panes":[{"id":0,"name":"kept"}]})");
  ASSERT_EQ(live["statuses"].size(), 1u);
  EXPECT_EQ(live["statuses"][0]["status"], "Connected");
  EXPECT_EQ(occurrences(second->pty_output(id), "BEFORE-42"), 1u) << second->pty_output(id);

  // The same shell answers the new page; the old one hears nothing more and its calls are not run.
  print(*second, id, "AFTER-", 1, 1);
  ASSERT_TRUE(second->wait_output(id, "AFTER-2", 10s));
  for (int i = 0; i < 500 && !first->closed(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(first->closed());
  EXPECT_EQ(first->pty_output(id).find("AFTER-2"), std::string::npos);
  EXPECT_FALSE(listener.closed());
  EXPECT_TRUE(listener.wait_output(id, "AFTER-2", 10s));
  EXPECT_FALSE(replaced(listener));
  EXPECT_EQ(ok(*second, "get_live_workspace")["pane_ids"], Json::array({id}));
}

TEST_F(PageTakeover, AReplacedPageCannotComeBackAndAReconnectionIsNotReplayed) {
  auto first = page("first");
  const auto id = start_bash(*first);
  print(*first, id, "SHOWN-", 3, 4);
  ASSERT_TRUE(first->wait_output(id, "SHOWN-7", 10s));
  auto second = page("second");
  ASSERT_TRUE(second->wait_output(id, "SHOWN-7", 10s));

  // The old page load tries again: it is told once more that it was replaced, and the owner stays.
  auto again = page("first");
  ASSERT_TRUE(again->wait_event([](const BridgeEvent& e) { return e.name == "page-replaced"; }, 5s));
  EXPECT_TRUE(again->pty_output(id).empty());
  EXPECT_FALSE(second->closed());
  EXPECT_FALSE(replaced(*second));
  EXPECT_TRUE(ok(*second, "get_platform") == "linux");

  // The owner's own reconnection: its terminals still show everything, so nothing is sent again.
  // (bash's prompt after the echo may still be on its way, and goes to the owner as live output.)
  auto reconnected = page("second");
  EXPECT_TRUE(ok(*reconnected, "get_platform") == "linux");
  EXPECT_EQ(reconnected->pty_output(id).find("SHOWN-7"), std::string::npos) << reconnected->pty_output(id);
  print(*reconnected, id, "LATER-", 5, 5);
  EXPECT_TRUE(reconnected->wait_output(id, "LATER-10", 10s));
}

TEST_F(PageTakeover, AFreshStartOrARemovedPaneIsNotReplayedAndTheReplayKeepsTheNewestOutput) {
  auto first = page("first");
  const auto id = start_bash(*first);
  print(*first, id, "OLD-", 0, 1);
  ASSERT_TRUE(first->wait_output(id, "OLD-1", 10s));
  // Started afresh: what the old program showed belongs to it.
  ok(*first, "init_pty", {{"paneId", id}, {"cols", 80}, {"rows", 24}, {"host", ""}, {"shellType", "bash"}});
  // More output than is kept, then a last line.
  ok(*first, "pty_write", {{"paneId", id}, {"data", "seq -f 'line-%g' 1 200000; echo END-$((9+9))\r"}});
  ASSERT_TRUE(first->wait_output(id, "END-18", 30s));

  // A pane the grid drops takes its output with it.
  const auto dropped = start_bash(*first);
  print(*first, dropped, "DROPPED-", 2, 2);
  ASSERT_TRUE(first->wait_output(dropped, "DROPPED-4", 10s));
  ok(*first, "change_grid_config", {{"rows", 1}, {"cols", 1}});

  auto second = page("second");
  ok(*second, "get_platform");
  EXPECT_EQ(second->pty_output(dropped), "");
  const auto replay = second->pty_output(id);
  EXPECT_EQ(replay.find("OLD-1"), std::string::npos);
  EXPECT_NE(replay.find("END-18"), std::string::npos);
  EXPECT_EQ(replay.find("line-1\r\n"), std::string::npos);  // the oldest lines are not kept
  EXPECT_LE(replay.size(), (512u << 10) + (64u << 10));
  EXPECT_GE(replay.size(), 256u << 10);
}

}  // namespace
}  // namespace bq::test
