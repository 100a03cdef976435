// Terminal panes through the bridge, as the page drives them: a served brisquel, real PTYs, real bash.
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/flood_support.hpp"
#include "support/marked_run.hpp"
#include "support/process_probe.hpp"
#include "support/served_app.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Bytes a process has written so far.
std::uint64_t bytes_written(int pid) {
  std::istringstream io(proc_text(pid, "io"));
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return value;
}

class TerminalPanes : public ::testing::Test {
protected:
  explicit TerminalPanes(ServedAppOptions options = {}) : app_(std::move(options)), page_(app_.port(), app_.token()) {}

  Json ok(const std::string& cmd, const Json& args = Json::object()) {
    auto r = page_.call(cmd, args);
    if (!r) throw std::runtime_error(cmd + ": no answer");
    if (!r->ok) throw std::runtime_error(cmd + " failed: " + r->value.dump());
    return r->value;
  }
  // Opens a pane and starts `shell` in it; its id.
  std::uint8_t start(const std::string& shell = "bash", const std::string& host = "", int cols = 80, int rows = 24) {
    const auto grid = ok("open_pane");
    const std::uint8_t id = grid["pane_ids"].back().get<std::uint8_t>();
    ok("init_pty", {{"paneId", id}, {"cols", cols}, {"rows", rows}, {"host", host}, {"shellType", shell}});
    return id;
  }
  void type(std::uint8_t id, const std::string& text) { ok("pty_write", {{"paneId", id}, {"data", text}}); }
  bool wait_status(std::uint8_t id, const std::string& status, std::chrono::milliseconds timeout = 10s) {
    return page_.wait_event([&](const BridgeEvent& e) {
      return e.name == "pane-status" && e.payload["pane_id"] == id && e.payload["status"] == status;
    }, timeout).has_value();
  }
  std::size_t count_events(const std::string& name, std::uint8_t id) {
    std::size_t n = 0;
    for (const auto& e : page_.events()) n += e.name == name && e.payload["pane_id"] == id;
    return n;
  }
  // Runs a command in a bash pane and gives what it printed between two markers.
  std::string run(std::uint8_t id, const std::string& command) { return run_marked(page_, id, command); }
  // Starts a program in a bash pane that writes without end; the writer's pid.
  int start_flood(std::uint8_t id) {
    const auto pid_file = app_.tmp_dir() / ("flood-" + std::to_string(id));
    type(id, "yes | sh -c 'echo $$ > " + pid_file.string() + "; exec head -c 100G'\r");
    EXPECT_TRUE(page_.wait_output(id, "y\r\ny\r\n", 10s));
    const auto pid = read_text(pid_file);
    if (pid.empty()) throw std::runtime_error("the flood did not start in pane " + std::to_string(id));
    return std::stoi(pid);
  }
  // True once the writer has been stopped by its terminal (it wrote almost nothing for a second).
  static bool held_back(int writer) {
    for (int i = 0; i < 30; ++i) {
      const auto before = bytes_written(writer);
      std::this_thread::sleep_for(1s);
      if (bytes_written(writer) - before < 64 * 1024) return true;
    }
    return false;
  }

  ServedApp app_;
  BridgeClient page_;
};

TEST_F(TerminalPanes, BashPaneRunsWhatIsTypedAndEndsDisconnected) {
  const auto id = start("bash");
  type(id, "echo hello\r");
  // The typed line's echo holds "hello" too, but not at the start of a line.
  EXPECT_TRUE(page_.wait_output(id, "\rhello\r\n", 10s)) << page_.pty_output(id);
  EXPECT_TRUE(wait_status(id, "Connecting"));
  EXPECT_TRUE(wait_status(id, "Connected"));
  EXPECT_FALSE(wait_status(id, "Disconnected", 0ms));
  type(id, "exit\r");
  EXPECT_TRUE(wait_status(id, "Disconnected"));
  // Typing into an ended program is no error.
  EXPECT_TRUE(page_.call("pty_write", {{"paneId", id}, {"data", "ls\r"}})->ok);
}

// Keystrokes skip the event loop's queue when nothing waits there, but never overtake a call sent
// before them: sent without waiting for any answer, right behind the pane's start, each alone, every
// one reaches the new shell and in order. Then the pane is closed and a write to it is answered all
// the same, with nothing written.
TEST_F(TerminalPanes, KeystrokesSentWithoutWaitingReachTheNewShellInOrder) {
  const auto grid = ok("open_pane");
  const std::uint8_t id = grid["pane_ids"].back().get<std::uint8_t>();
  const auto started = page_.send_call("init_pty", {{"paneId", id}, {"cols", 200}, {"rows", 24}, {"host", ""}, {"shellType", "bash"}});
  std::string word;
  for (int round = 0; round < 8; ++round) word += "0123456789abcdefghijklmnopqrstuvwxyz";
  const std::string line = "echo o''rder-" + word + "\r";
  std::vector<std::int64_t> sent;
  for (const char c : line) sent.push_back(page_.send_call("pty_write", {{"paneId", id}, {"data", std::string(1, c)}}));
  ASSERT_TRUE(page_.wait_reply(started, 10s).has_value());
  for (const auto call : sent) {
    const auto reply = page_.wait_reply(call, 10s);
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->ok) << reply->value.dump();
  }
  EXPECT_TRUE(page_.wait_output(id, "\rorder-" + word + "\r\n", 10s)) << page_.pty_output(id);

  ok("close_pane", {{"paneId", id}});
  const auto late = page_.call("pty_write", {{"paneId", id}, {"data", "echo late\r"}});
  ASSERT_TRUE(late.has_value());
  EXPECT_TRUE(late->ok);
  EXPECT_EQ(late->value, nullptr);
}

TEST_F(TerminalPanes, SizeReachesTheTerminal) {
  const auto id = start("bash", "", 80, 24);
  EXPECT_EQ(run(id, "stty size"), "24 80\r\n");
  ok("set_pty_size", {{"paneId", id}, {"cols", 100}, {"rows", 30}});
  EXPECT_EQ(run(id, "stty size"), "30 100\r\n");
  EXPECT_EQ(run(id, "tput cols"), "100\r\n");
  // Unknown panes are no error either.
  EXPECT_TRUE(page_.call("set_pty_size", {{"paneId", 99}, {"cols", 10}, {"rows", 10}})->ok);
}

TEST_F(TerminalPanes, ClosingAPaneEndsEveryProcessOfIt) {
  const auto id = start("bash");
  const auto pids_text = run(id, "sleep 1000 & a=$!; nohup sleep 1001 >/dev/null 2>&1 & b=$!; "
                                 "(trap '' HUP; exec sleep 1002) & c=$!; echo pids: $$ $a $b $c");
  std::istringstream in(pids_text.substr(std::min(pids_text.rfind("pids: ") + 6, pids_text.size())));
  std::vector<int> pids;
  for (int pid; in >> pid;) pids.push_back(pid);
  ASSERT_EQ(pids.size(), 4u) << pids_text;
  for (int pid : pids) ASSERT_FALSE(process_ended(pid)) << pid;
  const auto grid = ok("close_pane", {{"paneId", id}});
  EXPECT_TRUE(grid["pane_ids"].empty());
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (int pid : pids) {
    while (!process_ended(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(process_ended(pid)) << "process " << pid << " of the closed pane is still alive";
  }
  // A closed pane reports nothing more, not even its end.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(count_events("pane-status", id), 2u);  // Connecting, Connected
}

TEST_F(TerminalPanes, ReplacingAPaneProgramEndsTheOldOneAndSilencesIt) {
  const auto id = start("bash");
  const auto old_pid = std::stoi(run(id, "echo $$"));
  type(id, "while :; do echo old-output; sleep 0.05; done\r");
  ASSERT_TRUE(page_.wait_output(id, "old-output", 10s));
  ok("init_pty", {{"paneId", id}, {"cols", 80}, {"rows", 24}, {"host", ""}, {"shellType", "bash"}});
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!process_ended(old_pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(process_ended(old_pid));
  const auto new_pid = std::stoi(run(id, "echo $$"));
  EXPECT_NE(new_pid, old_pid);
  const auto mark = page_.pty_output(id).size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(page_.pty_output(id).substr(mark).find("old-output"), std::string::npos);
  ok("reconnect_pane", {{"paneId", id}, {"cols", 80}, {"rows", 24}, {"host", ""}, {"shellType", "bash"}});
  EXPECT_NE(std::stoi(run(id, "echo $$")), new_pid);
}

TEST_F(TerminalPanes, PasswordPromptIsReportedOnce) {
  const auto id = start("bash");
  type(id, "read -s -p 'Password: ' secret; echo; echo got ${#secret} chars\r");
  ASSERT_TRUE(page_.wait_event([&](const BridgeEvent& e) { return e.name == "password-prompt"; }, 10s));
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(count_events("password-prompt", id), 1u);
  const auto first = page_.wait_event([](const BridgeEvent& e) { return e.name == "password-prompt"; }, 0ms);
  EXPECT_EQ(first->payload, (Json{{"pane_id", id}, {"matched", true}, {"matched_text", "Password: "}}));
  type(id, "hunter2\r");
  EXPECT_TRUE(page_.wait_output(id, "got 7 chars", 10s));
  EXPECT_EQ(page_.pty_output(id).find("hunter2"), std::string::npos) << "read -s must not echo";
  // Answering it reports no new prompt (whether it is withdrawn depends on where the reads end).
  std::size_t shown = 0;
  for (const auto& e : page_.events()) shown += e.name == "password-prompt" && e.payload["matched"] == true;
  EXPECT_EQ(shown, 1u);
}

TEST_F(TerminalPanes, RawLogHoldsExactlyTheOutputBytes) {
  const auto id = start("bash");
  run(id, "printf 'colour \\033[31mred\\033[0m \\xff\\xfe bytes'; head -c 200000 /dev/urandom | base64 -w 0");
  type(id, "exit\r");
  ASSERT_TRUE(wait_status(id, "Disconnected"));
  std::this_thread::sleep_for(200ms);
  const auto size = ok("get_pane_log_size", {{"paneId", id}});
  const auto log = read_text(app_.runtime_dir() / ("brisquel-pane-" + std::to_string(id) + ".log"));
  EXPECT_EQ(size.get<std::uint64_t>(), log.size());
  EXPECT_GT(log.size(), 200000u);
  EXPECT_TRUE(log == page_.pty_output(id)) << "the log and the page's output differ";
  EXPECT_NE(log.find("\x1b[31mred\x1b[0m \xff\xfe bytes"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((app_.runtime_dir() / ("brisquel-pane-" + std::to_string(id) + ".log")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto meta = ok("get_pane_log_metadata", {{"paneId", id}});
  EXPECT_EQ(meta["size"], log.size());
  EXPECT_EQ(meta["file_name"], "brisquel-pane-" + std::to_string(id) + ".log");
  EXPECT_GT(meta["modified_ms"].get<std::uint64_t>(), 1'600'000'000'000u);
  // Closing deletes it.
  ok("close_pane", {{"paneId", id}});
  EXPECT_FALSE(std::filesystem::exists(app_.runtime_dir() / ("brisquel-pane-" + std::to_string(id) + ".log")));
}

TEST_F(TerminalPanes, GridAnswersFollowThePaneCount) {
  const std::pair<int, int> shapes[] = {{1, 1}, {1, 2}, {1, 3}, {2, 2}, {1, 5}, {2, 3},
                                        {1, 7}, {2, 4}, {3, 3}, {2, 5}, {1, 11}, {3, 4}};
  for (int n = 1; n <= 12; ++n) {
    const auto g = ok("open_pane");
    EXPECT_EQ(g["pane_ids"].size(), static_cast<std::size_t>(n));
    EXPECT_EQ(g["rows"], shapes[n - 1].first) << n;
    EXPECT_EQ(g["cols"], shapes[n - 1].second) << n;
  }
  EXPECT_EQ(ok("open_pane_after", {{"afterId", 1}})["pane_ids"][2], 12);
  EXPECT_EQ(ok("close_pane", {{"paneId", 5}})["pane_ids"].size(), 12u);
  EXPECT_EQ(ok("change_grid_config", {{"rows", 2}, {"cols", 2}}).dump(), R"({"rows":2,"cols":2,"pane_ids":[0,1,12,2]})");
  EXPECT_EQ(ok("change_grid_config", {{"rows", 16}, {"cols", 16}})["pane_ids"].size(), 256u);
  EXPECT_EQ(ok("get_grid_config").dump(), R"({"rows":0,"cols":0,"pane_ids":[]})");
  EXPECT_EQ(ok("restore_panes", {{"paneIds", {3, 1}}, {"rows", 1}, {"cols", 5}}).dump(), R"({"rows":1,"cols":5,"pane_ids":[3,1]})");
  EXPECT_EQ(ok("open_pane")["pane_ids"].back(), 4);
  EXPECT_EQ(ok("get_grid_config")["pane_ids"].size(), 0u);
  EXPECT_EQ(ok("open_pane").dump(), R"({"rows":1,"cols":1,"pane_ids":[0]})");
}

TEST_F(TerminalPanes, PaneLogCommandsRegisterAndClean) {
  const auto log0 = app_.runtime_dir() / "brisquel-pane-0.log";
  ok("restore_panes", {{"paneIds", {0}}, {"rows", 1}, {"cols", 1}});
  std::ofstream(log0) << "earlier session\n";
  EXPECT_TRUE(ok("register_log_file", {{"paneId", 0}}).is_null());
  ok("reconnect_pane", {{"paneId", 0}, {"cols", 80}, {"rows", 24}, {"host", ""}, {"shellType", "bash"}});
  run(0, "echo appended");
  const auto size = ok("get_pane_log_size", {{"paneId", 0}}).get<std::uint64_t>();
  const auto log = read_text(log0);
  EXPECT_EQ(size, log.size());
  EXPECT_EQ(log.rfind("earlier session\n", 0), 0u) << "reconnect appends to the registered log";
  EXPECT_NE(log.find("appended"), std::string::npos);
  EXPECT_EQ(ok("get_pane_log_metadata", {{"paneId", 9}}).dump(), R"({"size":0,"modified_ms":0,"file_name":"brisquel-pane-9.log","incomplete_after":null})");
  EXPECT_TRUE(ok("cleanup_logs").is_null());
  EXPECT_FALSE(std::filesystem::exists(log0));
}

TEST_F(TerminalPanes, LargePasteArrivesWhole) {
  const auto id = start("bash");
  const auto file = app_.tmp_dir() / "paste";
  type(id, "stty raw -echo; head -c 1048576 > '" + file.string() + "'; stty sane; echo sa''ved\r");
  std::string paste(1 << 20, ' ');
  std::mt19937 rng(11);
  for (auto& c : paste) c = static_cast<char>('a' + rng() % 26);
  std::this_thread::sleep_for(300ms);
  const auto start_time = std::chrono::steady_clock::now();
  type(id, paste);
  EXPECT_LT(std::chrono::steady_clock::now() - start_time, 3s) << "pty_write held the event loop";
  ASSERT_TRUE(page_.wait_output(id, "saved", 20s));
  EXPECT_TRUE(read_text(file) == paste);
}

// A paste larger than the pane's input queue, into a program that reads nothing: the part that does
// not fit is refused with the reason instead of being dropped under an ok answer, and a key typed
// after it is refused too instead of reaching the program after the hole.
TEST_F(TerminalPanes, InputThatTheProgramDoesNotReadIsRefusedWithTheReason) {
  const auto id = start("bash");
  type(id, "stty raw -echo; echo rea''dy; exec sleep 1000\r");
  ASSERT_TRUE(page_.wait_output(id, "ready", 10s));
  // 65 MiB in two calls: one call may carry at most 64 MiB.
  type(id, std::string(std::size_t{40} << 20, 'x'));
  const auto rest = page_.call("pty_write", {{"paneId", id}, {"data", std::string(std::size_t{25} << 20, 'y')}});
  ASSERT_TRUE(rest.has_value());
  ASSERT_FALSE(rest->ok) << "the refused part was answered as sent";
  EXPECT_NE(rest->value.get<std::string>().find(std::to_string(std::size_t{25} << 20)), std::string::npos) << rest->value.dump();
  const auto key = page_.call("pty_write", {{"paneId", id}, {"data", "z"}});
  ASSERT_TRUE(key.has_value());
  EXPECT_FALSE(key->ok) << "a key after the hole was taken";
}

TEST_F(TerminalPanes, FloodIsHeldBackWhileThePageLagsAndTypingStillWorks) {
  const auto id = start("bash");
  page_.limit_output(16 << 20);
  run(id, "true");
  const auto baseline = rss_kib(app_.pid());
  const int writer = start_flood(id);
  // The page stops reading. Once the socket buffers and the bridge's allowance are full, the program
  // must be stopped by its terminal: the backend neither reads on nor queues the output in memory.
  page_.pause_reading(true);
  bool held = false;
  std::size_t peak = 0;
  for (int i = 0; i < 30 && !held; ++i) {
    const auto before = bytes_written(writer);
    std::this_thread::sleep_for(1s);
    held = bytes_written(writer) - before < 64 * 1024;
    peak = std::max(peak, rss_kib(app_.pid()));
  }
  EXPECT_TRUE(held) << "the flooding program was never held back";
  EXPECT_LT(peak, baseline + 64 * 1024) << "backend grew from " << baseline << " KiB to " << peak << " KiB";
  // Typing reaches the terminal while the page is still not reading (so the answers to these calls
  // wait too): Ctrl+C ends the flood at once, the next line runs once the shell can write again.
  const auto interrupt = page_.send_call("pty_write", {{"paneId", id}, {"data", "\x03"}});
  const auto after = page_.send_call("pty_write", {{"paneId", id}, {"data", "echo after''flood\r"}});
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!process_ended(writer) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(process_ended(writer)) << "Ctrl+C did not reach the terminal during the flood";
  page_.pause_reading(false);
  EXPECT_TRUE(page_.wait_reply(interrupt, 30s).has_value());
  EXPECT_TRUE(page_.wait_reply(after, 30s).has_value());
  EXPECT_TRUE(page_.wait_output(id, "afterflood", 60s)) << page_.pty_output_total(id) << " bytes so far";
}

TEST_F(TerminalPanes, PaneOutputIsHeldWhileThePageHasNotProcessedItAndOtherPanesGoOn) {
  const auto flood = start("bash");
  const auto other = start("bash");
  page_.limit_output(1 << 20);
  run(other, "true");
  page_.send_text(R"({"type":"ack","pane":0,"bytes":0})");  // a page that reports what its terminal parsed
  const auto before = page_.pty_output_total(flood);
  const int writer = start_flood(flood);
  // The socket is read all the time; only the page's reports hold the pane back, a few MiB ahead.
  EXPECT_TRUE(held_back(writer)) << "the flooding program was never held back";
  const auto sent = page_.pty_output_total(flood) - before;
  EXPECT_GT(sent, 3u << 20);
  EXPECT_LT(sent, 6u << 20) << "more output went out than the page had room for";
  EXPECT_EQ(run(other, "echo other''pane"), "otherpane\r\n") << "a held pane must not hold back the others";
  {
    // Once the page catches up, the flood goes on.
    InstantAcks acks(page_, {flood});
    const auto resumed = page_.pty_output_total(flood);
    for (int i = 0; i < 600 && page_.pty_output_total(flood) < resumed + (16u << 20); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_GE(page_.pty_output_total(flood), resumed + (16u << 20)) << "the flood did not go on after the page caught up";
    type(flood, "\x03");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!process_ended(writer) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(process_ended(writer));
  }
}

// Memory stays bounded whatever programs write, and typing elsewhere still echoes at once.
TEST_F(TerminalPanes, FourFloodingPanesKeepTheBackendSmallAndAFifthStillEchoes) {
  std::vector<std::uint8_t> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(start("bash"));
  page_.limit_output(64 << 10);
  const auto typist = ids.back();
  run(typist, "true");
  InstantAcks acks(page_, ids);
  const auto before = rss_kib(app_.pid());
  std::vector<int> writers;
  for (int i = 0; i < 4; ++i) writers.push_back(start_flood(ids[i]));
  const auto probe = type_while_flooding(page_, typist, app_.pid(), 30s);
  const auto peak = probe.peak_rss_kib;
  const auto slowest = probe.slowest;
  std::uint64_t flooded = 0;
  for (int i = 0; i < 4; ++i) flooded += page_.pty_output_total(ids[i]);
  std::printf("4 panes of yes for 30 s: %.1f MB carried, backend RSS %.1f MB before, peak %.1f MB, slowest echo %lld ms\n",
              flooded / 1e6, before / 1024.0, peak / 1024.0, static_cast<long long>(slowest.count()));
  EXPECT_GT(flooded, 10u << 20) << "the floods hardly moved";
  EXPECT_LT(peak, before + kFloodGrowthKib) << "backend RSS grew from " << before << " KiB to " << peak << " KiB";
  EXPECT_LT(slowest, 1000ms) << "typing in a fifth pane did not echo promptly";
  for (int i = 0; i < 4; ++i) type(ids[i], "\x03");
}

// Panes that run the external OpenSSH client: a stand-in `ssh` first on PATH records its arguments.
class SshPanes : public TerminalPanes {
protected:
  static ServedAppOptions with_fake_ssh(const std::filesystem::path& bin) {
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "ssh") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$BQ_SSH_ARGS\"\necho fake ssh ran\nsleep 30\n";
    std::filesystem::permissions(bin / "ssh", std::filesystem::perms::owner_all);
    ServedAppOptions o;
    o.env["PATH"] = bin.string() + ":" + std::getenv("PATH");
    o.env["BQ_SSH_ARGS"] = (bin / "args").string();
    return o;
  }
  SshPanes() : TerminalPanes(with_fake_ssh(scratch().path() / "bin")) {}
  static TempDir& scratch() {
    static TempDir dir;
    return dir;
  }
};

TEST_F(SshPanes, ClientGetsTheAliasAfterDoubleDash) {
  const auto args = scratch().path() / "bin" / "args";
  std::filesystem::remove(args);
  const auto id = start("ssh", "web-1");
  ASSERT_TRUE(page_.wait_output(id, "fake ssh ran", 10s));
  EXPECT_EQ(read_text(args), "--\nweb-1\n");
}

TEST_F(SshPanes, AliasThatCouldBeAnOptionIsRefusedAndNothingRuns) {
  const auto args = scratch().path() / "bin" / "args";
  std::filesystem::remove(args);
  const auto touched = scratch().path() / "touched";
  const auto id = start("ssh", "-oProxyCommand=touch " + touched.string());
  EXPECT_TRUE(wait_status(id, "Error"));
  EXPECT_TRUE(page_.wait_output(id, "must not start with '-'", 5s)) << page_.pty_output(id);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(std::filesystem::exists(args));
  EXPECT_FALSE(std::filesystem::exists(touched));
}

TEST_F(TerminalPanes, ReplaceRulesSavedInTheSettingsReachARunningPane) {
  const auto id = start();
  EXPECT_EQ(run(id, "echo token-1234"), "token-1234\r\n");
  Json settings = ok("load_settings");
  settings["replace_rules"] = Json::array({Json{{"id", 1}, {"from", "token-[0-9]+"}, {"use_regex", true},
                                                {"to", "[masked]"}, {"enabled", true}}});
  ok("save_settings", {{"settings", settings}});
  EXPECT_EQ(run(id, "echo token-5678"), "[masked]\r\n");
}

TEST_F(TerminalPanes, ProgramThatCannotStartShowsWhyAndEndsInError) {
  if (std::system("command -v pwsh >/dev/null 2>&1") == 0) GTEST_SKIP() << "pwsh is installed";
  const auto id = start("powershell");
  ASSERT_TRUE(wait_status(id, "Error"));
  EXPECT_TRUE(wait_status(id, "Connecting"));
  EXPECT_TRUE(page_.wait_output(id, "pwsh", 5s));
  EXPECT_TRUE(page_.call("set_pty_size", {{"paneId", id}, {"cols", 10}, {"rows", 10}})->ok);
}

}  // namespace
}  // namespace bq::test
