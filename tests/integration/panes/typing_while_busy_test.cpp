// Typing into a bash pane through the bridge while slow synchronous commands run: a keystroke's echo
// never waits for them. Echo times alone would make a flaky test on a loaded machine, so the proof is
// by order (the echo arrives while the commands are still unanswered) and the time bound is on the
// median, above the same pane's median when nothing else runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "json/api.hpp"
#include "platform/atomic_file.hpp"
#include "settings/app_settings.hpp"
#include "support/bridge_client.hpp"
#include "support/served_app.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kEchoBound = 50ms;  // above the idle median

class TypingWhileBusy : public ::testing::Test {
protected:
  TypingWhileBusy() : page_(app_.port(), app_.token()) {
    std::ofstream(app_.home() / ".bashrc") << "PS1='$ '\nunset PROMPT_COMMAND\nHISTFILE=/dev/null\n";
    pane_ = ok("open_pane")["pane_ids"].back().get<std::uint8_t>();
    // Wide, so that the typed line never wraps.
    ok("init_pty", {{"paneId", pane_}, {"cols", 4000}, {"rows", 24}, {"host", ""}, {"shellType", "bash"}});
    if (!page_.wait_output(pane_, "$ ", 10s)) throw std::runtime_error("no prompt: " + page_.pty_output(pane_));
  }

  Json ok(const std::string& cmd, const Json& args = Json::object()) {
    auto r = page_.call(cmd, args, 60s);
    if (!r) throw std::runtime_error(cmd + ": no answer");
    if (!r->ok) throw std::runtime_error(cmd + " failed: " + r->value.dump());
    return r->value;
  }

  struct Echo {
    Clock::duration took;
    std::uint64_t frame;  // comparable with BridgeReply::frame
  };
  // Types one letter and waits for bash to echo it.
  Echo keystroke() {
    const char letter = static_cast<char>('a' + typed_++ % 26);
    const auto from = page_.pty_output(pane_).size();
    const auto sent = Clock::now();
    page_.send_call("pty_write", {{"paneId", pane_}, {"data", std::string(1, letter)}});
    const auto frame = page_.wait_output_from(pane_, from, std::string(1, letter), 30s);
    if (!frame) throw std::runtime_error("no echo of a keystroke");
    return {Clock::now() - sent, *frame};
  }

  static Clock::duration median(std::vector<Clock::duration> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  }

  std::vector<Clock::duration> idle_times(int keys) {
    std::vector<Clock::duration> times;
    for (int i = 0; i < keys; ++i) times.push_back(keystroke().took);
    return times;
  }

  // Types until every call has been answered (at least `min_keys` keystrokes); the echoes.
  std::vector<Echo> type_until_answered(const std::vector<std::int64_t>& calls, int min_keys = 5) {
    std::vector<Echo> echoes;
    const auto deadline = Clock::now() + 120s;
    const auto all_answered = [&] {
      return std::all_of(calls.begin(), calls.end(), [&](auto id) { return page_.wait_reply(id, 0ms).has_value(); });
    };
    while (static_cast<int>(echoes.size()) < min_keys || !all_answered()) {
      if (Clock::now() > deadline) throw std::runtime_error("the commands were not answered");
      echoes.push_back(keystroke());
    }
    return echoes;
  }

  BridgeReply answer(std::int64_t call) {
    auto r = page_.wait_reply(call, 0ms);
    if (!r) throw std::runtime_error("no answer");
    return *r;
  }

  // The slow commands: what each sends, as calls not waited for.
  std::vector<std::int64_t> generate_rsa_4096() {
    const auto path = app_.home() / ".ssh" / ("id_typing_" + std::to_string(keys_++));
    return {page_.send_call("generate_ssh_key", {{"input", {{"key_path", path.string()}, {"key_type", "rsa"}, {"key_bits", 4096},
                                                            {"comment", ""}, {"passphrase", ""}, {"overwrite", false}}}})};
  }
  std::vector<std::int64_t> twenty_settings_saves() {
    std::vector<std::int64_t> calls;
    auto settings = json::to_json(settings::default_app_settings());
    for (int i = 0; i < 20; ++i) {
      settings["font_size"] = 10 + i;
      calls.push_back(page_.send_call("save_settings", {{"settings", settings}}));
    }
    return calls;
  }
  std::vector<std::int64_t> startup_check() { return {page_.send_call("check_startup_requirements")}; }
  std::vector<std::int64_t> host_edit() {
    const auto name = "typing" + std::to_string(hosts_++);
    return {page_.send_call("add_session_host", {{"input", {{"raw_block", "Host " + name + "\n  HostName " + name + ".example"}}}})};
  }

  ServedApp app_;
  BridgeClient page_;
  std::uint8_t pane_ = 0;
  int typed_ = 0, keys_ = 0, hosts_ = 0;
};

// Everything is sent first, the key generation at the head of the synchronous order, so that all of
// it is still unanswered for as long as the key takes: the first echo comes before any answer.
TEST_F(TypingWhileBusy, EchoesComeWhileSlowCommandsAreStillUnanswered) {
  const auto idle = median(idle_times(15));
  std::vector<std::int64_t> calls = generate_rsa_4096();
  for (auto more : {twenty_settings_saves(), startup_check(), host_edit()}) calls.insert(calls.end(), more.begin(), more.end());
  const auto echoes = type_until_answered(calls);
  for (const auto call : calls) {
    const auto reply = answer(call);
    EXPECT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_LT(echoes.front().frame, reply.frame) << "a keystroke waited for a slow command's answer";
  }
  std::vector<Clock::duration> busy;
  for (const auto& e : echoes) busy.push_back(e.took);
  EXPECT_LE(median(busy), idle + kEchoBound) << echoes.size() << " keystrokes";
  // The last save won: the file has the newest record.
  const auto stored = Json::parse(platform::read_file(app_.config_dir() / "brisquel" / "settings.json").value_or("{}"));
  EXPECT_EQ(stored.value("font_size", 0), 29);
}

// A size sent just before a command line takes effect before it, even while a slow command holds the
// synchronous order: the command sees the new size.
TEST_F(TypingWhileBusy, ASizeSentBeforeKeystrokesReachesTheProgramBeforeThem) {
  const auto calls = generate_rsa_4096();
  page_.send_call("set_pty_size", {{"paneId", pane_}, {"cols", 91}, {"rows", 17}});
  const auto from = page_.pty_output(pane_).size();
  // Put together by the shell: the echo of the typed line holds neither marker.
  page_.send_call("pty_write", {{"paneId", pane_}, {"data", "S=si E=nd; echo ${S}ze:$(stty size):e$E\n"}});
  const auto shown = page_.wait_output_from(pane_, from, ":end", 30s);
  ASSERT_TRUE(shown) << page_.pty_output(pane_).substr(from);
  EXPECT_NE(page_.pty_output(pane_).find("size:17 91:end", from), std::string::npos) << page_.pty_output(pane_).substr(from);
  // The slow command was still unanswered then: the size did not simply come after it.
  const auto reply = page_.wait_reply(calls.front(), 120s);
  ASSERT_TRUE(reply);
  EXPECT_LT(*shown, reply->frame);
}

}  // namespace
}  // namespace bq::test
