// Built-in SSH terminal panes through the bridge of a served brisquel, against a real sshd: the shell,
// its input, sizes, output and end, closing and replacing, failures on the pane's screen, jump hosts,
// and the two backend commands of the built-in terminals.
#include <unistd.h>

#include <fstream>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/flood_support.hpp"
#include "support/loopback.hpp"
#include "support/page_calls.hpp"
#include "support/marked_run.hpp"
#include "support/served_app.hpp"
#include "support/small_tmpfs.hpp"
#include "support/sshd_fixture.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Binary mode keeps the carriage returns that the log checks look for. A file that cannot be
// opened reads as an empty string, so a missing file shows up as a failed comparison in the
// caller.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Creates the file if it is absent. The temporary stream closes at the end of the statement, so
// the text is on disk before the next bridge call can make the program read it. In an ssh config
// the first value found wins, so an appended block adds hosts but does not override earlier ones.
void append_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::app) << text; }

// sshd logs one of these when a client's connection ends.
int session_ends(const Sshd& sshd) {
  // One snapshot serves all three searches, so a log still being written cannot make them
  // disagree.
  const auto log = sshd.log_text();
  int ends = 0;
  for (const std::string needle : {"Disconnected from", "Connection closed by", "Connection reset by"}) {
    // Restarting one past the last hit counts repeated lines too. The total covers the server's
    // whole life, not one pane, which is why callers test for at least one.
    for (auto pos = log.find(needle); pos != std::string::npos; pos = log.find(needle, pos + 1)) ++ends;
  }
  return ends;
}

// Polls every 20 ms. The condition is checked before the clock, so it runs at least once even with
// a zero timeout, and once more after the last sleep. A condition that itself blocks can outlast
// the timeout.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Fixture in which each test gets its own sshd, served program and bridge client. Panes are driven
// through bridge commands and judged by the events and output the client collected, the server's
// log and the files on disk.
class BuiltinTerminal : public ::testing::Test {
protected:
  // TEST_F needs a default constructor. Naming the map type selects the constructor below, with
  // nothing added to the environment.
  BuiltinTerminal() : BuiltinTerminal(std::map<std::string, std::string>{}) {}
  // `env` is added to the served program's environment.
  explicit BuiltinTerminal(std::map<std::string, std::string> env) : app_(with_no_agent(std::move(env))), page_(app_.port(), app_.token()) {
    // The program is already running when its ssh home is written. Tests likewise append hosts
    // later and connect to them without a restart.
    sshd_.write_client_home(app_.home(), "web");
    set_settings({{"terminal_backend", "builtin"}});
  }
  // Static because it runs in the initialiser list, before app_ exists. The assignment replaces
  // any SSH_AUTH_SOCK the caller put in the map.
  static ServedAppOptions with_no_agent(std::map<std::string, std::string> env) {
    env["SSH_AUTH_SOCK"] = "";
    return {.env = std::move(env)};
  }

  Json ok(const std::string& cmd, const Json& args = Json::object()) { return call_ok(page_, cmd, args); }
  void set_settings(const Json& changes) { change_settings(page_, changes); }
  // Takes the last id of the reply, so it relies on the newest pane being listed last.
  std::uint8_t open_pane() { return ok("open_pane")["pane_ids"].back().get<std::uint8_t>(); }
  // The same arguments serve init_pty and reconnect_pane; `host` is an alias from the ssh config,
  // not an address.
  Json start_args(std::uint8_t id, const std::string& host, int cols = 80, int rows = 24) {
    return {{"paneId", id}, {"cols", cols}, {"rows", rows}, {"host", host}, {"shellType", "ssh"}};
  }
  // A new pane with a built-in session to `host`, connected, its shell showing its prompt (typing
  // ahead of the login's start-up may be flushed by it, as with any client).
  std::uint8_t connect(const std::string& host = "web", int cols = 80, int rows = 24) {
    const auto id = open_pane();
    ok("init_pty", start_args(id, host, cols, rows));
    // EXPECT instead of ASSERT, because gtest's fatal assertions work only in functions returning
    // void. After a failure the id is still returned and the test runs on.
    EXPECT_TRUE(wait_status(id, "Connected", 20s)) << page_.pty_output(id) << app_.stderr_text();
    EXPECT_TRUE(page_.wait_output(id, "$ ", 10s)) << page_.pty_output(id);
    return id;
  }
  // The text goes out as it is, so a caller that wants a line run must end it with "\r", the Enter
  // key.
  void type(std::uint8_t id, const std::string& text) { ok("pty_write", {{"paneId", id}, {"data", text}}); }
  // The statuses of the pane in the order they were reported.
  std::vector<std::string> statuses(std::uint8_t id) {
    // Built from the whole event history, so the statuses of an earlier session in the same pane
    // come first; after a reconnect both sessions are in the list.
    std::vector<std::string> out;
    for (const auto& e : page_.events()) {
      if (e.name == "pane-status" && e.payload["pane_id"] == id) out.push_back(e.payload["status"].get<std::string>());
    }
    return out;
  }
  bool wait_status(std::uint8_t id, const std::string& status, std::chrono::milliseconds timeout = 10s) {
    return page_.wait_event([&](const BridgeEvent& e) {
      return e.name == "pane-status" && e.payload["pane_id"] == id && e.payload["status"] == status;
    }, timeout).has_value();
  }
  std::size_t events_of(std::uint8_t id) {
    std::size_t n = 0;
    // The object check comes first because value() throws on any other JSON type. The default -1
    // cannot equal an unsigned 8-bit id, so events without a pane_id are not counted.
    for (const auto& e : page_.events()) n += e.payload.is_object() && e.payload.value("pane_id", -1) == id;
    return n;
  }
  // Runs a shell command line and gives what it printed between two markers.
  std::string run(std::uint8_t id, const std::string& command) { return run_marked(page_, id, command); }

  // Declaration order matters: page_ is built from the port and token of app_, and destruction
  // runs backwards, so the client goes first, then the program, then the server.
  Sshd sshd_;
  ServedApp app_;
  BridgeClient page_;
};

TEST_F(BuiltinTerminal, ShellRunsWhatIsTypedShowsStandardErrorFollowsTheSizeAndEndsDisconnected) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  const auto id = connect("web", 80, 24);
  EXPECT_EQ(statuses(id), (std::vector<std::string>{"Connecting", "Connected"}));
  // The shell drops the empty quotes, so "hello" can only come from running the command. The
  // terminal's echo of the typed line still reads hel''lo.
  EXPECT_EQ(run(id, "echo hel''lo"), "hello\r\n");
  // Both output streams of the shell lead to the same terminal, so text sent to standard error
  // must reach the pane like any other output.
  EXPECT_EQ(run(id, "echo to-stderr 1>&2"), "to-stderr\r\n");
  // stty prints rows before columns, so a pane opened with cols 80 and rows 24 gives "24 80".
  EXPECT_EQ(run(id, "echo $TERM; stty size"), "xterm-256color\r\n24 80\r\n");
  // Changes the size of the live session. The shell must then report 41 rows and 132 columns,
  // which shows that the change reached the server's terminal.
  ok("set_pty_size", {{"paneId", id}, {"cols", 132}, {"rows", 41}});
  EXPECT_EQ(run(id, "stty size"), "41 132\r\n");

  type(id, "exit\r");
  ASSERT_TRUE(wait_status(id, "Disconnected"));
  EXPECT_EQ(statuses(id), (std::vector<std::string>{"Connecting", "Connected", "Disconnected"}));
  // An ordinary exit is not a failure, so the client must not write a message of its own on the
  // screen.
  EXPECT_EQ(page_.pty_output(id).find("[Builtin SSH]"), std::string::npos);
  // The server writes its log in its own time, so the end of the connection is polled for instead
  // of being expected at once.
  EXPECT_TRUE(wait_until([&] { return session_ends(sshd_) >= 1; })) << sshd_.log_text();
  // The raw log holds what the server sent, before any transformation.
  const auto log = read_file(app_.runtime_dir() / ("brisquel-pane-" + std::to_string(id) + ".log"));
  EXPECT_NE(log.find("hello\r\n"), std::string::npos);
  EXPECT_NE(log.find("41 132\r\n"), std::string::npos);
  // Typing into an ended session is no error.
  EXPECT_TRUE(page_.call("pty_write", {{"paneId", id}, {"data", "ls\r"}})->ok);
}

// The program's runtime directory is a small tmpfs, as on a desktop, for every test of this fixture.
class BuiltinTerminalSmallRuntime : public BuiltinTerminal {
protected:
  // About a quarter of the 1,000,000 bytes the test prints, so the log must hit the limit midway.
  static constexpr std::size_t kDiskBytes = 256 * 1024;
  // disk() is static, so it can be called here before the base class, and with it the served
  // program, is constructed.
  BuiltinTerminalSmallRuntime() : BuiltinTerminal({{"XDG_RUNTIME_DIR", disk().path().string()}}) {}
  static SmallTmpfs& disk() {
    // Function-local statics are destroyed in reverse order, so the tmpfs goes before the
    // directory that holds its mount point. Both are made on the first call and shared by later
    // tests of this fixture.
    static TempDir dir;
    static SmallTmpfs tmpfs(dir.path() / "runtime", kDiskBytes, ::getuid(), ::getgid());
    // Mode 0700, which the XDG base directory specification demands of a runtime directory.
    if (tmpfs.mounted()) fs::permissions(tmpfs.path(), fs::perms::owner_all, fs::perm_options::replace);
    return tmpfs;
  }
};

TEST_F(BuiltinTerminalSmallRuntime, ALogThatFillsItsDirectoryStopsWholeAndThePaneSaysSoOnceWhileTheSessionGoesOn) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  if (!disk().mounted()) GTEST_SKIP() << disk().why_not();
  const auto id = connect("web");
  // seq writes 1,288,895 bytes here, so tail passes on exactly 1,000,000, and the terminal adds a
  // carriage return to each line. The arithmetic keeps TAIL42END out of the echoed command, so
  // waiting for it means waiting for the end of the output.
  type(id, "seq 1 200000 | tail -c 1000000; echo TAIL$((40 + 2))END\r");
  ASSERT_TRUE(page_.wait_output(id, "TAIL42END", 30s)) << app_.stderr_text();
  const auto said = page_.wait_event([&](const BridgeEvent& e) { return e.name == "pane-log-incomplete" && e.payload["pane_id"] == id; }, 10s);
  ASSERT_TRUE(said.has_value()) << app_.stderr_text();
  EXPECT_EQ(said->payload["reason"], "No space left on device");
  // The session goes on.
  EXPECT_EQ(run(id, "echo still-$((1 + 1))"), "still-2\r\n");
  // The log is the session's output whole up to where it stopped.
  const auto log = read_file(disk().path() / ("brisquel-pane-" + std::to_string(id) + ".log"));
  // The reported count must equal the file's size, so bytes from a write that only partly
  // succeeded have to be counted as well.
  EXPECT_EQ(said->payload["logged_bytes"].get<std::uint64_t>(), log.size());
  // More than 131,072 bytes shows that the log stopped because the disk filled up and not soon
  // after it began.
  EXPECT_GT(log.size(), kDiskBytes / 2);
  // Fatal on purpose: with a shorter log the unsigned subtraction below would wrap round and
  // substr would throw.
  ASSERT_GT(log.size(), 4096u);
  // The log's last 4096 bytes must appear as one unbroken run in what the pane received, so
  // nothing was skipped just before the stop.
  EXPECT_NE(page_.pty_output(id).find(log.substr(log.size() - 4096)), std::string::npos);
  // The marker was printed after the disk had filled. Finding it in the log would mean that
  // logging had resumed behind a gap.
  EXPECT_EQ(log.find("TAIL42END"), std::string::npos);
  std::size_t told = 0;
  // Counted after one more command has produced output, so a notice repeated on later output would
  // show up here.
  for (const auto& e : page_.events()) told += e.name == "pane-log-incomplete";
  EXPECT_EQ(told, 1u);
  ok("close_pane", {{"paneId", id}});
}

TEST_F(BuiltinTerminal, LargePasteArrivesWhole) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  const auto id = connect();
  const auto file = sshd_.work_dir() / "paste";
  // Raw mode takes the paste out of the terminal's line editing, which limits line length and acts
  // on control characters. head stops after exactly 1,048,576 bytes, the size of the paste, and
  // the shell then restores the terminal. The split words keep the echoed command from matching
  // the waits for "ready" and "saved".
  type(id, "stty raw -echo; echo rea''dy; head -c 1048576 > '" + file.string() + "'; stty sane; echo sa''ved\r");
  // Input sent before raw mode is on would be echoed and line-edited, so the paste has to wait for
  // this word.
  ASSERT_TRUE(page_.wait_output(id, "ready", 10s));
  std::string paste(1 << 20, ' ');
  // The fixed seed gives the same paste in every run. Varied letters reveal lost, doubled or
  // reordered pieces that a uniform filler would hide.
  std::mt19937 rng(7);
  for (auto& c : paste) c = static_cast<char>('a' + rng() % 26);
  const auto start = std::chrono::steady_clock::now();
  // Four writes of 262,144 bytes, at offsets 0, 262,144, 524,288 and 786,432.
  for (std::size_t at = 0; at < paste.size(); at += 256 << 10) type(id, paste.substr(at, 256 << 10));
  // Measures only how long the calls took to be answered, not the delivery, which is awaited next
  // with its own limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "pty_write held the event loop";
  ASSERT_TRUE(page_.wait_output(id, "saved", 30s)) << page_.pty_output(id);
  // Compared inside EXPECT_TRUE so that a mismatch prints a size and not two megabyte-long
  // strings.
  EXPECT_TRUE(read_file(file) == paste) << "the paste arrived changed (" << read_file(file).size() << " bytes)";
}

TEST_F(BuiltinTerminal, ReplaceRulesApplyToTheSessionsOutput) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  const auto id = connect();
  // The rule is set after the session connected, so it must take effect on a running session.
  set_settings({{"replace_rules", Json::array({Json{{"id", 1}, {"from", "secret-[0-9]+"}, {"use_regex", true},
                                                   {"to", "[masked]"}, {"enabled", true}}})}});
  // The shell prints secret-42, which the rule turns into [masked]. The typed form has quotes
  // between the hyphen and the digits, so the echo does not match the pattern.
  EXPECT_EQ(run(id, "echo secret-''42"), "[masked]\r\n");
}

TEST_F(BuiltinTerminal, ClosingThePaneEndsTheSessionAndSilencesIt) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  const auto id = connect();
  // A full round trip through the shell, so the session is known to be in working order before it
  // is closed.
  run(id, "true");
  ok("close_pane", {{"paneId", id}});
  // Counted once the close has been answered. From here on the pane must add no event, not even a
  // status for its own end.
  const auto seen = events_of(id);
  // Waiting until the server has seen the connection end gives a late report the time to arrive
  // before the counts are compared.
  ASSERT_TRUE(wait_until([&] { return session_ends(sshd_) >= 1; })) << sshd_.log_text();
  EXPECT_EQ(events_of(id), seen) << "the closed pane still reported";
}

TEST_F(BuiltinTerminal, ClosingThePaneWhileAHostKeyPromptWaitsWithdrawsItAndEndsTheAttempt) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  // Without known_hosts the server's key is unknown, so the attempt stops at the prompt and stays
  // there until it is answered or withdrawn.
  fs::remove(app_.home() / ".ssh" / "known_hosts");
  const auto id = open_pane();
  ok("init_pty", start_args(id, "web"));
  ASSERT_TRUE(page_.wait_event([](const BridgeEvent& e) { return e.name == "builtin-host-key-prompt"; }, 20s));
  ok("close_pane", {{"paneId", id}});
  const auto seen = events_of(id);
  // No login has taken place yet, but sshd logs the end of such a connection too, so this shows
  // that the waiting attempt was really torn down.
  ASSERT_TRUE(wait_until([&] { return session_ends(sshd_) >= 1; })) << sshd_.log_text();
  EXPECT_EQ(events_of(id), seen);
  EXPECT_FALSE(fs::exists(app_.home() / ".ssh" / "known_hosts"));
}

TEST_F(BuiltinTerminal, AfterAReconnectTheOldSessionsEndChangesNothingOfTheNewOne) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  const auto id = connect();
  // $$ is the shell's process id, which tells the two sessions apart later.
  const auto first_shell = run(id, "echo $$");
  ok("reconnect_pane", start_args(id, "web"));
  // The old connection must be gone before the statuses are judged; otherwise a late report from
  // it could be missed.
  ASSERT_TRUE(wait_until([&] { return session_ends(sshd_) >= 1; })) << sshd_.log_text();
  ASSERT_TRUE(wait_until([&] {
    // The history already holds the first session's Connected, so only a second one proves that
    // the new session is up.
    const auto s = statuses(id);
    return std::count(s.begin(), s.end(), "Connected") == 2;
  }, 20s));
  const auto second_shell = run(id, "echo $$");
  EXPECT_NE(second_shell, first_shell);
  // No Disconnected stands between the two sessions: the end of the replaced one is not reported
  // for the pane.
  EXPECT_EQ(statuses(id), (std::vector<std::string>{"Connecting", "Connected", "Connecting", "Connected"}));
  EXPECT_EQ(run(id, "echo sti''ll"), "still\r\n");
}

TEST_F(BuiltinTerminal, JumpHostCarriesTheSession) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  Sshd jump({.config_lines = {"LogLevel DEBUG1"}});  // logs the channels it opens
  // Gives the jump host an alias in the same client home, which the ProxyJump line below refers
  // to.
  jump.write_client_home(app_.home(), "jump");
  // The target behind the jump host: its own block again, now with the ProxyJump line.
  append_file(app_.home() / ".ssh" / "config", sshd_.config_block("behind") + "  ProxyJump jump\n");
  const auto id = connect("behind");
  EXPECT_EQ(run(id, "echo through-''jump"), "through-jump\r\n");
  // The session went through the jump host's forwarding channel.
  EXPECT_TRUE(jump.wait_for_log("direct-tcpip")) << jump.log_text();
  // The target's port in the jump host's log ties the forwarding channel to this server and not to
  // some other destination.
  EXPECT_TRUE(jump.wait_for_log(":" + std::to_string(sshd_.port()))) << jump.log_text();
}

TEST_F(BuiltinTerminal, FloodKeepsTheBackendSmallAndAnotherPaneStillEchoes) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  const auto flood = connect();
  const auto typist = connect();
  // Keeps the test's own copy of the output small. The running total used below still counts
  // everything that was carried.
  page_.limit_output(64 << 10);
  InstantAcks acks(page_, {flood, typist});
  // Taken with both panes connected and idle, so the later difference is due to the flood and not
  // to opening sessions.
  const auto before = rss_kib(app_.pid());
  type(flood, "yes\r");
  // Two consecutive lines of a lone y cannot come from the echo of the typed "yes", so the flood
  // is really running before measuring starts.
  ASSERT_TRUE(page_.wait_output(flood, "y\r\ny\r\n", 10s));
  const auto probe = type_while_flooding(page_, typist, app_.pid(), 30s);
  const auto peak = probe.peak_rss_kib;
  const auto slowest = probe.slowest;
  std::printf("yes in a built-in pane for 30 s: %.1f MB carried, backend RSS %.1f MB before, peak %.1f MB, slowest echo %lld ms\n",
              page_.pty_output_total(flood) / 1e6, before / 1024.0, peak / 1024.0, static_cast<long long>(slowest.count()));
  // At least 10,485,760 bytes must have passed; a stalled flood would meet the memory and echo
  // limits without testing them.
  EXPECT_GT(page_.pty_output_total(flood), 10u << 20) << "the flood hardly moved";
  // What the flood adds, not the whole: the allocator's per-thread arenas make the baseline vary
  // with the machine's load, while unbounded buffering would grow by the flood's tens of megabytes.
  EXPECT_LT(peak, before + kFloodGrowthKib) << "backend RSS grew from " << before << " KiB to " << peak << " KiB";
  EXPECT_LT(slowest, 1000ms) << "typing in another pane did not echo promptly";
  // Ctrl-C, which interrupts yes in the remote shell.
  type(flood, "\x03");
}

TEST_F(BuiltinTerminal, HostKeyChangedButAcceptedByConfigWarnsInThePane) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  // known_hosts names another key for the server; the config lets a changed key through.
  const auto other = app_.tmp_dir() / "other_host_key";
  ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f '" + other.string() + "'").c_str()), 0);
  // Truncating removes the server's true key, leaving only the wrong one. Brackets with a port are
  // the known_hosts form for a non-default port, and the public key file supplies the line's own
  // newline.
  std::ofstream(app_.home() / ".ssh" / "known_hosts", std::ios::trunc)
      << "[127.0.0.1]:" << sshd_.port() << " " << read_file(other.string() + ".pub");
  // Such a connection starts no forwards: neither port below listens.
  const auto local = free_loopback_port(), remote = free_loopback_port();
  // Only whether the two ports listen is tested, so the forwards' destination does not matter.
  append_file(app_.home() / ".ssh" / "config", sshd_.config_block("changed") + "  StrictHostKeyChecking no\n" +
                                                   "  LocalForward " + std::to_string(local) + " 127.0.0.1:9\n" +
                                                   "  RemoteForward " + std::to_string(remote) + " 127.0.0.1:9\n");
  const auto id = connect("changed");
  EXPECT_TRUE(page_.wait_output(id, "[Builtin SSH] Warning: the SSH host key does not match the one in known_hosts", 5s))
      << page_.pty_output(id);
  EXPECT_EQ(run(id, "echo in''side"), "inside\r\n");
  // The server runs on this same machine, so a remote forward would listen on loopback as well,
  // and one probe covers both directions.
  for (const auto port : {local, remote}) {
    const int fd = connect_loopback(port);
    EXPECT_LT(fd, 0) << "something listens on forwarded port " << port;
    if (fd >= 0) ::close(fd);
  }
}


// One broken ssh config and what the pane must say about it, shared by the two failure tests
// below. Each language list holds exactly two lines.
struct FailureCase {
  std::string name;
  std::string config;  // appended to ~/.ssh/config
  // The pane's lines after "[Builtin SSH] ": the message, then its cause; in English and in Japanese.
  std::vector<std::string> english;
  std::vector<std::string> japanese;
};

TEST_F(BuiltinTerminal, ConnectionFailuresSayWhyInTheInterfaceLanguageAndEndInError) {
  const auto fresh_key = app_.tmp_dir() / "stranger_key";
  ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f '" + fresh_key.string() + "'").c_str()), 0);
  const std::string port = std::to_string(sshd_.port());
  const std::string server = "Host {}\n  HostName 127.0.0.1\n  Port " + port + "\n  User " + sshd_.user() + "\n";
  // "Host {}" is 7 characters long, so substr(7) drops the placeholder line's text and keeps the
  // newline and the options after it.
  const auto host = [&](const std::string& alias) { return "Host " + alias + server.substr(7); };
  // A known_hosts that records another ed25519 key for the server, on its second line.
  const auto stale = app_.tmp_dir() / "stale_known_hosts";
  const auto stranger_public = read_file(fs::path(fresh_key.string() + ".pub"));
  std::ofstream(stale) << "# kept by hand\n[127.0.0.1]:" << port << " "
                       << stranger_public.substr(0, stranger_public.find(' ', stranger_public.find(' ') + 1)) << "\n";
  const auto old_key = ssh_keygen_fingerprint(fs::path(fresh_key.string() + ".pub"));
  const auto new_key = ssh_keygen_fingerprint(sshd_.host_key_pub("ssh-ed25519"));
  const auto remove = "ssh-keygen -f '" + stale.string() + "' -R '[127.0.0.1]:" + port + "'";
  const FailureCase cases[] = {
      {"closed port", "Host closed-port\n  HostName 127.0.0.1\n  Port 1\n  User nobody\n",
       {"SSH route 1/1 (closed-port): TCP/SSH handshake failed", "Connection refused by 127.0.0.1:1"},
       {"SSH経路 1/1 (closed-port) のTCP/SSH handshakeに失敗しました", "127.0.0.1:1 に接続を拒否されました"}},
      {"changed host key", host("changed-key") + "  UserKnownHostsFile " + stale.string() + "\n",
       {"SSH route 1/1 (changed-key): The SSH host key does not match the one in known_hosts",
        "WARNING: the host key for 127.0.0.1:" + port +
            " has CHANGED. known_hosts has " + old_key + " (" + stale.string() + " line 2); the server now offers " +
            new_key + ". If you trust the change, remove the old key: " + remove},
       {"SSH経路 1/1 (changed-key): SSHホスト鍵がknown_hostsの登録内容と一致しません",
        "警告: 127.0.0.1:" + port + " のホスト鍵が変更されています。known_hostsの鍵は " +
            old_key + " (" + stale.string() + " の 2 行目)、サーバーが提示した鍵は " + new_key +
            " です。変更を信頼する場合は古い鍵を削除してください: " + remove}},
      {"refused login",
       host("stranger") + "  IdentityFile " + fresh_key.string() + "\n  IdentitiesOnly yes\n  PreferredAuthentications publickey\n",
       {"SSH route 1/1 (stranger): authentication failed",
        "Permission denied (publickey,keyboard-interactive,password). Tried: publickey"},
       {"SSH経路 1/1 (stranger) のauthenticationに失敗しました",
        "Permission denied (publickey,keyboard-interactive,password)。試した認証方式: publickey"}},
  };
  // Written once for both languages; the cases can share the file because each has its own alias.
  for (const auto& c : cases) append_file(app_.home() / ".ssh" / "config", c.config);
  for (const char* language : {"en", "ja"}) {
    set_settings({{"language", language}});
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + " (" + language + ")");
      const auto& lines = std::string(language) == "en" ? c.english : c.japanese;
      const auto id = open_pane();
      // Takes the alias out of the first line: in "Host closed-port" the newline is at 16, so 11
      // characters from offset 5 give closed-port. The command itself succeeds, since these
      // failures come only once the connection is attempted.
      ok("init_pty", start_args(id, c.config.substr(5, c.config.find('\n') - 5)));
      EXPECT_TRUE(wait_status(id, "Error", 20s));
      // The leading line break puts the message on a line of its own. Matching everything as one
      // string also fixes the order and that nothing comes between the two lines.
      std::string shown = "\r\n";
      for (const auto& line : lines) shown += "[Builtin SSH] " + line + "\r\n";
      EXPECT_TRUE(page_.wait_output(id, shown, 5s)) << page_.pty_output(id) << "\nwanted:\n" << shown;
      EXPECT_EQ(statuses(id), (std::vector<std::string>{"Connecting", "Error"}));
    }
  }
  // The old key stays where it was: only the user removes it.
  EXPECT_NE(read_file(stale).find(stranger_public.substr(0, 40)), std::string::npos);
}

// The questions of the built-in client come in the interface language: a key's pass phrase, and a
// password asked again after a wrong one, with the attempt it is.
TEST_F(BuiltinTerminal, PromptMessagesFollowTheInterfaceLanguage) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  const auto locked_key = app_.tmp_dir() / "locked_key";
  ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N 'pass phrase' -f '" + locked_key.string() + "'").c_str()), 0);
  append_file(app_.home() / ".ssh" / "config",
              "Host locked\n  HostName 127.0.0.1\n  Port " + std::to_string(sshd_.port()) + "\n  User " + sshd_.user() +
                  "\n  IdentityFile " + locked_key.string() + "\n  IdentitiesOnly yes\n  PreferredAuthentications publickey\n" +
                  "Host by-password\n  HostName 127.0.0.1\n  Port " + std::to_string(sshd_.port()) + "\n  User " +
                  sshd_.user() + "\n  PreferredAuthentications password\n");
  // Counts the questions already handled. It lives outside the language loop because the event
  // history keeps those of the first round.
  std::size_t seen = 0;
  // The next credential question after the ones seen so far.
  const auto next_question = [&]() -> Json {
    const auto questions = [&] {
      std::vector<Json> out;
      for (const auto& e : page_.events())
        if (e.name == "builtin-auth-prompt") out.push_back(e.payload);
      return out;
    };
    // On a timeout this gives a null Json, which the callers catch with is_object() before they
    // read any field.
    if (!wait_until([&] { return questions().size() > seen; }, 20s)) return Json();
    return questions()[seen++];
  };
  struct Want { const char* language; std::string passphrase, first, second; };
  const Want wants[] = {
      {"en", "Passphrase for private key " + locked_key.string(), "SSH password", "Wrong password, attempt 2 of 3"},
      {"ja", "秘密鍵 " + locked_key.string() + " のパスフレーズ", "SSHパスワード", "パスワードが違います (3回中2回目)"},
  };
  for (const auto& w : wants) {
    SCOPED_TRACE(w.language);
    set_settings({{"language", w.language}});
    const auto locked = open_pane();
    ok("init_pty", start_args(locked, "locked"));
    auto q = next_question();
    ASSERT_TRUE(q.is_object()) << page_.pty_output(locked);
    EXPECT_EQ(q["kind"], "private_key_passphrase");
    EXPECT_EQ(q["message"], w.passphrase);
    // A null secret declines to give the pass phrase. The host allows only publickey with this one
    // key, so nothing is left to try and the attempt ends in Error.
    ok("respond_builtin_auth", {{"response", {{"request_id", q["request_id"]}, {"secret", nullptr}, {"save", false}}}});
    EXPECT_TRUE(wait_status(locked, "Error", 20s));

    const auto by_password = open_pane();
    ok("init_pty", start_args(by_password, "by-password"));
    q = next_question();
    ASSERT_TRUE(q.is_object()) << page_.pty_output(by_password);
    EXPECT_EQ(q["kind"], "password");
    EXPECT_EQ(q["message"], w.first);
    // A deliberately wrong password: the attempt must go on with a second question, which names
    // the attempt, and not end the session.
    ok("respond_builtin_auth", {{"response", {{"request_id", q["request_id"]}, {"secret", "not the password"}, {"save", false}}}});
    q = next_question();
    ASSERT_TRUE(q.is_object()) << page_.pty_output(by_password);
    EXPECT_EQ(q["message"], w.second);
    // The right password on the second try still connects, so the earlier mistake did not spoil
    // the attempt.
    ok("respond_builtin_auth", {{"response", {{"request_id", q["request_id"]}, {"secret", Sshd::password()}, {"save", false}}}});
    EXPECT_TRUE(wait_status(by_password, "Connected", 20s)) << page_.pty_output(by_password);
    ok("close_pane", {{"paneId", by_password}});
  }
}

// A config the built-in client refuses (a Match line anywhere in it, a ProxyCommand, a socket forward)
// answers the pane command with the refusal and says it on the pane's screen, as a failure of a later
// step does: the message with the way out, then where it stands, in the interface language; a
// reconnect says it again.
TEST_F(BuiltinTerminal, AConfigTheBuiltinClientRefusesIsSaidOnThePanesScreenAndEndsInError) {
  const auto config = app_.home() / ".ssh" / "config";
  const std::string match_en = "Match is not supported by the built-in SSH client; use the OpenSSH client for this host";
  const std::string match_ja = "Builtin SSHでは現在 Match を利用できません。このホストにはOpenSSHクライアントを使ってください";
  const std::string proxy_en = "ProxyCommand is not supported by the built-in SSH client; use the OpenSSH client for this host";
  const std::string proxy_ja = "Builtin SSHでは現在 ProxyCommand を利用できません。このホストにはOpenSSHクライアントを使ってください";
  const FailureCase cases[] = {
      {"Match all after the host", "Host refused\n  HostName 127.0.0.1\n\nMatch all\n  User other\n",
       {match_en, config.string() + ":4: all"}, {match_ja, config.string() + ":4: all"}},
      {"Match before the host", "Match host nowhere\n  User other\nHost refused\n  HostName 127.0.0.1\n",
       {match_en, config.string() + ":1: host nowhere"}, {match_ja, config.string() + ":1: host nowhere"}},
      {"ProxyCommand", "Host refused\n  ProxyCommand nc %h %p\n",
       {proxy_en, config.string() + ":2: nc %h %p"}, {proxy_ja, config.string() + ":2: nc %h %p"}},
      {"a value that is not UTF-8", "# caf\xe9\nHost refused\n  HostName 127.0.0.1\n  User caf\xe9\n",
       {"This line of the SSH config is not valid UTF-8 text. Save the file as UTF-8", config.string() + ":4: User caf\uFFFD"},
       {"SSH configのこの行は正しいUTF-8ではありません。ファイルをUTF-8で保存してください", config.string() + ":4: User caf\uFFFD"}},
      {"socket forward", "Host refused\n  HostName 127.0.0.1\n  LocalForward /tmp/bq-socket 127.0.0.1:80\n",
       {"Socket forwards are not supported by the built-in SSH client; use the OpenSSH client for this host",
        "/tmp/bq-socket 127.0.0.1:80"},
       {"Builtin SSHではソケットの転送を利用できません。このホストにはOpenSSHクライアントを使ってください",
        "/tmp/bq-socket 127.0.0.1:80"}},
  };
  for (const char* language : {"en", "ja"}) {
    set_settings({{"language", language}});
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + " (" + language + ")");
      // Opening for output truncates the file, so each case stands alone and the fixture's own
      // hosts are gone.
      std::ofstream(config) << c.config;
      const auto& lines = std::string(language) == "en" ? c.english : c.japanese;
      std::string shown = "\r\n";
      for (const auto& line : lines) shown += "[Builtin SSH] " + line + "\r\n";
      const auto id = open_pane();
      // The same pane is used twice, so the second command also shows that a refused start leaves
      // the pane able to be asked again.
      for (const char* command : {"init_pty", "reconnect_pane"}) {
        // The pane's output builds up over both commands; the offset isolates what this one adds.
        const auto from = page_.pty_output(id).size();
        // Calls the bridge directly because a refusal is the expected answer. The check that a
        // reply came at all is separate from the check that it is an error.
        auto r = page_.call(command, start_args(id, "refused"));
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->ok) << command;
        // The answer joins the same two lines that the screen shows separately, without the
        // "[Builtin SSH]" prefix.
        EXPECT_EQ(r->value, lines[0] + ": " + lines[1]) << command;
        // Said before the call is answered, so the page that asked has it on the screen already.
        EXPECT_EQ(page_.pty_output(id).substr(from), shown) << command;
      }
      // The refusal goes through the pane's usual statuses, Connecting and then Error, once for
      // each of the two commands.
      EXPECT_EQ(statuses(id), (std::vector<std::string>{"Connecting", "Error", "Connecting", "Error"}));
      ok("close_pane", {{"paneId", id}});
    }
  }
}

// ssh reads the config byte by byte: a Latin-1 comment (a byte that is not UTF-8) above the host, or
// in a block for another host, changes nothing, and the host connects.
TEST_F(BuiltinTerminal, AByteThatIsNotUtf8OutsideTheHostsLinesStillConnects) {
  const auto config = app_.home() / ".ssh" / "config";
  // Must be read before the next statement truncates the file, because the original hosts are
  // written back between the two bad lines.
  const auto text = read_file(config);
  std::ofstream(config, std::ios::binary | std::ios::trunc) << "# caf\xe9\n" << text << "Host other\n  User caf\xe9\n";
  const auto id = connect("web");
  EXPECT_EQ(statuses(id).back(), "Connected") << page_.pty_output(id) << app_.stderr_text();
  EXPECT_EQ(run(id, "echo connected-$((6 * 7))"), "connected-42\r\n");
  ok("close_pane", {{"paneId", id}});
}

// "ConnectTimeout none" is no limit, as ssh reads it: the host connects.
TEST_F(BuiltinTerminal, ConnectTimeoutNoneInAHostBlockConnects) {
  // ssh merges all blocks that match an alias, so the timeout in the first one and the server's
  // address in the second both apply to "untimed".
  append_file(app_.home() / ".ssh" / "config", "Host untimed\n  ConnectTimeout none\n" + sshd_.config_block("untimed"));
  const auto id = connect("untimed");
  EXPECT_EQ(statuses(id).back(), "Connected") << page_.pty_output(id) << app_.stderr_text();
  ok("close_pane", {{"paneId", id}});
}

TEST_F(BuiltinTerminal, CapabilitiesAreTheThreeSupportedPairs) {
  const auto r = ok("connection_backend_capabilities");
  const auto pair = [](const char* terminal, const char* transfer) {
    return Json{{"terminal", terminal},          {"file_transfer", transfer},           {"available", true},
                {"supports_proxy_jump", true},   {"supports_agent_forwarding", true},   {"supports_port_forwarding", true}};
  };
  // Arrays compare element by element, so the order of the pairs is part of what is tested.
  EXPECT_EQ(r, Json::array({pair("system_open_ssh", "scp"), pair("system_open_ssh", "system_sftp"),
                            pair("builtin", "builtin")}));
  // The text starts with "[{", so offset 2 means that "terminal" is the very first key of the
  // first object.
  EXPECT_EQ(r.dump().find("\"terminal\""), 2u) << "keys out of order: " << r.dump();
}

TEST_F(BuiltinTerminal, ActiveAgentConnectionsCountRegisteredPanesByBackendAndForwardAgent) {
  append_file(app_.home() / ".ssh" / "config", sshd_.config_block("forwarding") + "  ForwardAgent yes\n");
  struct Case {
    const char* agent_backend;
    const char* host;  // "" : no pane
    bool expected;
  };
  // With the system agent a pane to "web" counts although its config does not ask for forwarding;
  // with the built-in agent only the host with ForwardAgent yes does.
  const Case cases[] = {
      {"system", "", false}, {"system", "web", true}, {"builtin", "web", false}, {"builtin", "forwarding", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.agent_backend) + " " + c.host);
    set_settings({{"agent_backend", c.agent_backend}});
    std::optional<std::uint8_t> id;
    if (*c.host != '\0') {
      id = open_pane();
      ok("init_pty", start_args(*id, c.host));
    }
    // Asked right after init_pty without waiting for Connected, so a pane has to count from its
    // start and not from its login.
    EXPECT_EQ(ok("has_active_agent_connections"), c.expected);
    if (id) ok("close_pane", {{"paneId", *id}});
    // Also makes sure that the next case begins with no pane counted.
    EXPECT_EQ(ok("has_active_agent_connections"), false) << "a closed pane still counts";
  }
}

}  // namespace
}  // namespace bq::test
