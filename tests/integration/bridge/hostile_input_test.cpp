// The served program under hostile and heavy input: it answers with a clear error or a closed
// connection, never by dying, and its memory and descriptors stay bounded.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/bridge_client.hpp"
#include "support/process_probe.hpp"
#include "support/served_app.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;

std::string nested(std::size_t depth) {
  return R"({"a":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"b":1})";
}

bool alive_and_answering(const ServedApp& app) {
  BridgeClient page(app.port(), app.token());
  auto r = page.call("get_platform");
  return r && r->ok && ::kill(app.pid(), 0) == 0;
}

template <class F>
bool eventually(F&& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// User and system CPU ticks a process has used, from /proc/PID/stat.
long cpu_ticks(pid_t pid) {
  const std::string text = proc_text(pid, "stat");
  if (text.empty()) return 0;
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// Sends `text` and waits for the server to close the connection; a close that cuts the sending
// short counts too.
bool sent_and_closed(BridgeClient& client, const std::string& text) {
  try {
    client.send_text(text);
  } catch (const std::exception&) {
    return true;  // the server closed before the whole message was sent
  }
  return eventually([&] { return client.closed(); }, 5s);
}

int connect_raw(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(HostileInput, DeepNestingBeforeHelloClosesTheConnectionAndNothingElse) {
  ServedApp app;
  BridgeClient stranger(app.port(), app.token(), {.send_hello = false});
  EXPECT_TRUE(sent_and_closed(stranger, nested(60000)));
  EXPECT_TRUE(alive_and_answering(app));
}

TEST(HostileInput, AnythingButAHelloBeforeReadyClosesTheConnection) {
  ServedApp app;
  for (const std::string& text : {std::string(R"({"id":1,"cmd":"get_platform"})"), std::string(64 << 10, 'x')}) {
    BridgeClient stranger(app.port(), app.token(), {.send_hello = false});
    EXPECT_TRUE(sent_and_closed(stranger, text)) << text.size();
  }
  EXPECT_TRUE(alive_and_answering(app));
}

TEST(HostileInput, DeepNestingInACallsArgumentsClosesThatPageOnly) {
  ServedApp app;
  for (const char* cmd : {"save_settings", "refresh_demo_terminals", "save_logs_to_directory", "close_pane"}) {
    BridgeClient page(app.port(), app.token());
    ASSERT_TRUE(page.ready());
    EXPECT_TRUE(sent_and_closed(page, std::string(R"({"id":7,"cmd":")") + cmd + R"(","args":)" + nested(60000) + "}")) << cmd;
  }
  // At the limit itself a call is still read (and answered, here with an argument error).
  BridgeClient page(app.port(), app.token());
  page.send_text(R"({"id":8,"cmd":"close_pane","args":)" + nested(120) + "}");
  auto reply = page.wait_reply(8, 10s);
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
  EXPECT_TRUE(alive_and_answering(app));
}

// A call whose JSON the reader refuses, or that names no command, is answered under its id within a
// few seconds (its caller would otherwise wait forever), and the page's next call is answered too.
TEST(HostileInput, ACallThatCannotBeReadIsAnsweredUnderItsIdAndThePageGoesOn) {
  ServedApp app;
  BridgeClient page(app.port(), app.token());
  ASSERT_TRUE(page.ready());
  struct Case {
    const char* where;
    std::int64_t id;
    std::string text;
  };
  const Case cases[] = {
      {"a lone surrogate in an argument", 21, R"({"id":21,"cmd":"close_pane","args":{"paneId":"\udcff"}})"},
      {"a lone surrogate in a key", 22, R"({"id":22,"cmd":"close_pane","args":{"\udcff":1}})"},
      {"a lone surrogate in the command name", 23, R"({"id":23,"cmd":"get_\udcffplatform"})"},
      {"a lone surrogate before the id", 24, R"({"cmd":"get_platform\ud800","id":24})"},
      {"no command name", 25, R"({"id":25,"args":{}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    page.send_text(c.text);
    const auto reply = page.wait_reply(c.id, 5s);
    ASSERT_TRUE(reply) << "no answer";
    EXPECT_FALSE(reply->ok);
    ASSERT_TRUE(reply->value.is_string()) << reply->value.dump();
    EXPECT_TRUE(reply->value.get<std::string>().starts_with("malformed call: ")) << reply->value.dump();
    const auto next = page.call("get_platform", Json::object(), 5s);
    ASSERT_TRUE(next) << "the next call got no answer";
    EXPECT_TRUE(next->ok);
  }
  EXPECT_FALSE(page.closed());
  EXPECT_TRUE(alive_and_answering(app));
}

TEST(HostileInput, APageThatNeverReadsIsLetGoBeforeMemoryGrows) {
  ServedApp app;
  const long before = static_cast<long>(status_kib(app.pid(), "VmRSS"));
  BridgeClient page(app.port(), app.token());
  ASSERT_TRUE(page.ready());
  page.pause_reading(true);
  const std::string big(1 << 20, 'x');
  bool refused_mid_send = false;
  try {
    for (int i = 0; i < 1000 && !page.closed(); ++i) page.send_call("close_pane", {{"paneId", big}});
  } catch (const std::exception&) {
    refused_mid_send = true;  // the server let the connection go while calls were still being sent
  }
  EXPECT_TRUE(refused_mid_send || eventually([&] { return page.closed(); }, 30s));
  EXPECT_LT(static_cast<long>(status_kib(app.pid(), "VmRSS")) - before, 512 * 1024) << "KiB grown";
  EXPECT_TRUE(alive_and_answering(app));

  // A page that reads is never let go, however much it is sent in all: each answer names the bad
  // argument whole, so 100 of them are well past what may wait at any one time.
  BridgeClient reader(app.port(), app.token());
  ASSERT_TRUE(reader.ready());
  std::int64_t last = 0;
  for (int i = 0; i < 100; ++i) last = reader.send_call("close_pane", {{"paneId", big}});
  const auto answer = reader.wait_reply(last, 60s);
  ASSERT_TRUE(answer);
  EXPECT_GT(answer->value.get<std::string>().size(), big.size());
  EXPECT_FALSE(reader.closed());
}

TEST(HostileInput, IdleConnectionsPastTheCapNeitherSpinNorLockThePageOut) {
  ServedApp app;
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    if (const int fd = connect_raw(app.port()); fd >= 0) idle.push_back(fd);
  }
  const long ticks = cpu_ticks(app.pid());
  std::this_thread::sleep_for(1s);
  EXPECT_LT(cpu_ticks(app.pid()) - ticks, sysconf(_SC_CLK_TCK) / 4) << "CPU ticks in one second";
  // The idle ones are let go within the hello limit, and the page gets in.
  EXPECT_TRUE(eventually([&] {
    try {
      return alive_and_answering(app);
    } catch (const std::exception&) {
      return false;
    }
  }, 15s));
  for (const int fd : idle) ::close(fd);
}

TEST(HostileInput, RefusedAddressesAreAnsweredAsErrors) {
  ServedApp app;
  BridgeClient page(app.port(), app.token());
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,x", "-x"}) {
    for (const char* cmd : {"open_url_external", "plugin:opener|open_url"}) {
      auto r = page.call(cmd, {{"url", url}, {"with", nullptr}});
      ASSERT_TRUE(r) << cmd << " " << url;
      EXPECT_FALSE(r->ok) << cmd << " " << url;
    }
  }
}

TEST(HostileInput, ClosingPanesWhileProcessesComeAndGoNeverAborts) {
  ServedApp app;
  const pid_t churn = ::fork();
  if (churn == 0) {
    // Ends with the test, whatever ends it, and keeps none of its output streams.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl("/bin/sh", "sh", "-c", "while :; do /bin/true; done", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(churn, 0);
  BridgeClient page(app.port(), app.token());
  ASSERT_TRUE(page.ready());
  constexpr int kCloses = 1000;
  int closed = 0;
  for (int i = 0; i < kCloses; ++i) {
    auto grid = page.call("open_pane");
    ASSERT_TRUE(grid && grid->ok) << i;
    const int pane = grid->value["pane_ids"].back().get<int>();  // a new pane joins at the end
    auto started = page.call("init_pty", {{"paneId", pane}, {"cols", 80}, {"rows", 24}, {"host", ""}, {"shellType", "bash"}});
    ASSERT_TRUE(started && started->ok) << i << (started ? started->value.dump() : "no answer");
    auto gone = page.call("close_pane", {{"paneId", pane}});
    ASSERT_TRUE(gone && gone->ok) << i;
    ++closed;
  }
  // Every hang-up runs to its end (each pane's shell reaped) while the churn goes on.
  EXPECT_TRUE(eventually([&] { return child_pids(app.pid()).empty(); }, 60s))
      << child_pids(app.pid()).size() << " left";
  ::kill(churn, SIGKILL);
  ::waitpid(churn, nullptr, 0);
  EXPECT_EQ(closed, kCloses);
  EXPECT_TRUE(alive_and_answering(app));
  EXPECT_EQ(app.stderr_text().find("terminate"), std::string::npos) << app.stderr_text();
}

TEST(HostileInput, PlantedPipesAndRelativeFoldersGetAClearErrorAtOnce) {
  ServedApp app;
  BridgeClient page(app.port(), app.token());
  ASSERT_TRUE(page.ready());
  // A pipe where pane 7's log belongs: the export must not wait for a writer that never comes.
  const auto log = app.runtime_dir() / "brisquel-pane-7.log";
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  const auto out = app.tmp_dir() / "saved";
  std::filesystem::create_directories(out);
  const Json items = Json::array({{{"pane_id", 7}, {"file_name", "seven.log"}, {"format", "log"}}});
  struct Case { std::string directory; std::string error; };
  const Case cases[] = {
      {out.string(), "Failed to save log for pane 7: the log is not a regular file"},
      {"saved", "Unsupported path: saved is not a local file path"},
  };
  for (const auto& c : cases) {
    const auto reply = page.call("save_logs_to_directory", {{"paneData", items}, {"directory", c.directory}}, 5s);
    if (!reply) ::close(::open(log.c_str(), O_RDWR));  // lets a waiting export go on, so the program can end
    ASSERT_TRUE(reply) << c.directory << ": no answer";
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value, c.error);
  }
  EXPECT_TRUE(std::filesystem::is_empty(out));
  EXPECT_TRUE(alive_and_answering(app));
}

TEST(HostileInput, StrangeCharactersInAPagesLineAreShownEscaped) {
  ServedApp app;
  BridgeClient page(app.port(), app.token());
  // A control sequence introducer, a next-line, a right-to-left override and a line separator.
  const std::string line = "a\xc2\x9b" "2Jb\xc2\x85" "c\xe2\x80\xae" "d\xe2\x80\xa8" "e";
  const auto answer = page.call("log_message", {{"msg", line}});
  ASSERT_TRUE(answer && answer->ok);
  const std::string shown = R"([frontend] a\u009b2Jb\u0085c\u202ed\u2028e)" "\n";
  EXPECT_TRUE(eventually([&] { return app.stderr_text().find(shown) != std::string::npos; }, 5s)) << app.stderr_text();
}

TEST(HostileInput, TemporariesOfKilledSavesAreRemovedAtStart) {
  TempDir config;
  const auto dir = config.path() / "brisquel";
  std::filesystem::create_directories(dir);
  const auto stale = dir / ".settings.json.0123456789abcdef.tmp";
  // Saves killed moments before a clean restart: no other copy saves while this one holds the lock.
  const auto killed = dir / ".session.json.00112233445566ff.tmp";
  const auto young = dir / ".session.json.fedcba9876543210.tmp";
  const auto users = dir / ".notes.tmp";
  for (const auto& f : {stale, killed, young, users}) std::ofstream(f) << "partial";
  const auto now = std::filesystem::file_time_type::clock::now();
  std::filesystem::last_write_time(stale, now - std::chrono::hours(1));
  std::filesystem::last_write_time(users, now - std::chrono::hours(1));
  std::filesystem::last_write_time(killed, now - std::chrono::seconds(30));
  // Written as the app starts, however long a busy machine takes to start it.
  std::filesystem::last_write_time(young, now + std::chrono::minutes(1));
  ServedApp app({.env = {{"XDG_CONFIG_HOME", config.path().string()}}});
  BridgeClient page(app.port(), app.token());
  ASSERT_TRUE(page.call("get_platform"));
  EXPECT_FALSE(std::filesystem::exists(stale)) << "a stale temporary of ours stayed";
  EXPECT_FALSE(std::filesystem::exists(killed)) << "a save killed before the restart left it for ever";
  EXPECT_TRUE(std::filesystem::exists(young)) << "a save in progress (a copy on another machine) may own it";
  EXPECT_TRUE(std::filesystem::exists(users)) << "not ours";
}

}  // namespace
}  // namespace bq::test
