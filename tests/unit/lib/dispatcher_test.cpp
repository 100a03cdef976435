/*
 * Checks which thread runs a command's body, in what order bodies run, and that each call gets its
 * answer. A test fills a CommandTable, builds a Dispatcher over the fixture's loop, pool and
 * serial executor, and calls open() before bodies may run. The row's mode then decides the path:
 * Direct runs on the caller unless its pane's start is pending, Sync goes through the serial
 * executor in call order, Async runs off the loop, and Window waits for a turn of the loop.
 * Answers and run order are collected under locks, because they come from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "lib/dispatcher.hpp"
#include "lib/serial_executor.hpp"

namespace bq::lib {
namespace {

// The event loop as a queue the test drains on its own thread.
class QueueLoop final : public bridge::EventLoop {
public:
  // Locked because a job may be posted from another thread while the test drains.
  void post(std::move_only_function<void()> job) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  // Returns as soon as the queue is empty and does not wait for jobs still to come, so a caller
  // expecting an answer has to call it repeatedly.
  void drain() {
    while (true) {
      std::move_only_function<void()> job;
      {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs outside the lock: a job that posts another one would otherwise block on the mutex its
      // own thread holds. Such a job is picked up by the next pass.
      job();
    }
  }

private:
  std::mutex mutex_;
  std::deque<std::move_only_function<void()>> jobs_;
};

struct NoEvents final : bridge::EventSink {
  void emit(std::string_view, const Json&) override {}
  void emit_pty_output(std::uint8_t, bool, bool, std::span<const std::byte>) override {}
};

struct NoApp final : platform::AppHandle {
  // Must not return, so a command that unexpectedly quits the application ends the test process
  // instead of passing unnoticed.
  [[noreturn]] void quit(int) override { std::abort(); }
  void raise_main_window() override {}
  std::vector<std::string> file_dialog(const platform::FileDialogRequest&) override { return {}; }
  std::expected<std::string, std::string> read_clipboard() override { return ""; }
  std::expected<void, std::string> write_clipboard(std::string) override { return {}; }
};

struct State {};

class DispatcherTest : public ::testing::Test {
protected:
  // The state is stored under the name that rows such as pty_write list in their states column.
  // The context has to be filled before a test builds its Dispatcher from it.
  DispatcherTest() {
    context_.events = &events_;
    context_.app = &app_;
    context_.states.put(std::make_shared<State>(), {"state"});
  }

  // Calls and waits for the answer, draining the loop meanwhile.
  bridge::Reply call(Dispatcher& d, std::string name, Json args) {
    std::promise<bridge::Reply> promise;
    auto answer = promise.get_future();
    // The promise lives on this stack frame and is captured by reference, which works because the
    // function returns only after the answer arrives. Waiting in steps of one millisecond leaves
    // room to drain between them, without which a Window command would never get its turn.
    d.call(std::move(name), std::move(args), [&](bridge::Reply r) { promise.set_value(std::move(r)); });
    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) loop_.drain();
    return answer.get();
  }

  // Members are destroyed in reverse order, so the loop and the pool outlast the serial executor,
  // and the loop goes last of the three. A test's own Dispatcher is a local and is gone before any
  // of them.
  QueueLoop loop_;
  WorkerPool pool_;
  SerialExecutor serial_;
  NoEvents events_;
  NoApp app_;
  AppContext context_;
};

TEST_F(DispatcherTest, UnknownNamesAreRejectedNamingTheCommandAndRunNothing) {
  int runs = 0;
  CommandTable table;
  table.add({"pty_write", Mode::Sync, {{"paneId", ArgType::U8}, {"data", ArgType::Text}}, {"state"},
             [&](const Args&, CallContext&) { ++runs; return ok_null(); }});
  Dispatcher d(table, context_, loop_, pool_, serial_);
  d.open();
  // Near misses: one letter short, another case, a trailing blank, an empty name. Each must fail,
  // so lookup neither trims, folds case nor accepts a prefix.
  for (const char* name : {"pty_writ", "Pty_write", "pty_write ", "", "x"}) {
    SCOPED_TRACE(name);
    auto r = call(d, name, {{"paneId", 1}, {"data", "x"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, Json(std::string("command ") + name + " not found"));
  }
  EXPECT_EQ(runs, 0);
  // The same arguments under the exact name succeed, which shows that the failures above came from
  // the name alone.
  EXPECT_TRUE(call(d, "pty_write", {{"paneId", 1}, {"data", "x"}}).ok);
  EXPECT_EQ(runs, 1);
}

TEST_F(DispatcherTest, ArgumentsAreReadInOrderAndOnlyTheFirstFailureIsReported) {
  CommandTable table;
  table.add({"init_pty", Mode::Sync,
             {{"paneId", ArgType::U8}, {"cols", ArgType::U16}, {"rows", ArgType::U16}, {"host", ArgType::Text},
              {"shellType", ArgType::Text}},
             {"state"}, [](const Args&, CallContext&) { return ok_null(); }});
  table.add({"filer_list_dir", Mode::Async, {{"paneId", ArgType::U32OrNull}, {"path", ArgType::Text}}, {},
             [](const Args& a, CallContext&) -> CommandResult {
               // A null and an absent paneId both come back empty here and give "none"; path has
               // no such leeway, and leaving it out is an error.
               auto id = a.opt_u32("paneId");
               return id ? Json(*id) : Json("none");
             }});
  Dispatcher d(table, context_, loop_, pool_, serial_);
  d.open();
  struct Case { const char* cmd; Json args; bool ok; std::string names; Json value; };
  // The names column holds the argument the error must mention and is empty for calls that
  // succeed. Integer arguments refuse 1.0 as well as 1.5, and the limits themselves pass: 255,
  // 65535 and 4294967295. The row with cols "wide" also lacks host, yet only cols is reported
  // because it comes earlier in the row's argument list. Unknown extra arguments are ignored.
  const Case cases[] = {
      {"init_pty", {{"paneId", 256}, {"cols", 80}, {"rows", 24}, {"host", ""}, {"shellType", "bash"}}, false, "`paneId`", {}},
      {"init_pty", {{"paneId", -1}, {"cols", 80}, {"rows", 24}, {"host", ""}, {"shellType", "bash"}}, false, "`paneId`", {}},
      {"init_pty", {{"paneId", 1.5}, {"cols", 80}, {"rows", 24}, {"host", ""}, {"shellType", "bash"}}, false, "`paneId`", {}},
      {"init_pty", {{"paneId", 1.0}, {"cols", 80}, {"rows", 24}, {"host", ""}, {"shellType", "bash"}}, false, "`paneId`", {}},
      {"init_pty", {{"paneId", 1}, {"cols", "wide"}, {"rows", 24}, {"shellType", "bash"}}, false, "`cols`", {}},
      {"init_pty", {{"paneId", 1}, {"cols", 70000}, {"rows", 24}, {"host", ""}, {"shellType", "bash"}}, false, "`cols`", {}},
      {"init_pty", {{"paneId", 1}, {"cols", 80}, {"rows", 24}, {"host", nullptr}, {"shellType", "bash"}}, false, "`host`", {}},
      {"init_pty", {{"paneId", 255}, {"cols", 65535}, {"rows", 0}, {"host", ""}, {"shellType", "x"}, {"extra", 1}}, true, "", nullptr},
      {"filer_list_dir", {{"paneId", nullptr}, {"path", "/"}}, true, "", "none"},
      {"filer_list_dir", {{"path", "/"}}, true, "", "none"},
      {"filer_list_dir", {{"paneId", 4294967295u}, {"path", "/"}}, true, "", 4294967295u},
      {"filer_list_dir", {{"paneId", 7}}, false, "`path`", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto r = call(d, c.cmd, c.args);
    ASSERT_EQ(r.ok, c.ok) << r.value.dump();
    if (!c.ok) {
      const auto text = r.value.get<std::string>();
      EXPECT_NE(text.find(c.names), std::string::npos) << text;
      EXPECT_NE(text.find(c.cmd), std::string::npos) << text;
      // Only the first bad argument is named.
      for (const char* other : {"`paneId`", "`cols`", "`rows`", "`host`", "`path`"}) {
        if (c.names != other) {
          EXPECT_EQ(text.find(other), std::string::npos) << text;
        }
      }
    } else {
      EXPECT_EQ(r.value, c.value);
    }
  }
}

TEST(CommandTable, RefusesARowWithoutABodyOrANameTwice) {
  CommandTable table;
  // The row has no body. Besides throwing, the refused add must leave nothing behind, as the
  // lookup on the next line confirms.
  EXPECT_THROW(table.add({"close_pane", Mode::Sync, {{"paneId", ArgType::U8}}, {"state"}}), std::logic_error);
  EXPECT_EQ(table.find("close_pane"), nullptr);
  const auto body = [](const Args&, CallContext&) -> CommandResult { return ok_null(); };
  table.add({"close_pane", Mode::Sync, {{"paneId", ArgType::U8}}, {}, body});
  // The name alone decides: this second row is refused although its argument list differs from the
  // first.
  EXPECT_THROW(table.add({"close_pane", Mode::Sync, {}, {}, body}), std::logic_error);
}

TEST_F(DispatcherTest, AsyncCommandsRunOffTheLoopAndMayAnswerOutOfOrder) {
  std::promise<void> release_slow;
  // Shared, so that the body can wait on it through a reference, however many times it is called.
  auto slow_may_finish = release_slow.get_future().share();
  const auto loop_thread = std::this_thread::get_id();
  std::atomic<bool> ran_on_loop{false};
  CommandTable table;
  table.add({"filer_slow_call", Mode::Async, {{"name", ArgType::Text}}, {},
             [&](const Args& a, CallContext&) -> CommandResult {
               if (std::this_thread::get_id() == loop_thread) ran_on_loop = true;
               if (a.text("name") == "slow") slow_may_finish.wait();
               return a.text("name");
             }});
  Dispatcher d(table, context_, loop_, pool_, serial_);
  d.open();
  std::mutex mutex;
  std::vector<std::string> order;
  std::condition_variable cv;
  auto record = [&](bridge::Reply r) {
    std::lock_guard lock(mutex);
    // Failures are stored with a prefix, so one list holds both kinds of answer and the
    // missing-argument reply can be found by it later.
    order.push_back(r.ok ? r.value.get<std::string>() : "error:" + r.value.get<std::string>());
    cv.notify_all();
  };
  d.call("filer_slow_call", {{"name", "slow"}}, record);
  d.call("filer_slow_call", {{"name", "fast"}}, record);
  d.call("filer_slow_call", Json::object(), record);  // missing argument: fails from its task
  loop_.drain();
  {
    std::unique_lock lock(mutex);
    // The slow call is still blocked, so these two answers must be the fast one and the missing
    // argument. Their order relative to each other is left open.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return order.size() == 2; }));
  }
  // Released only after the two others have answered; any earlier and "slow" might not come last.
  // The scope above has given up the lock by now, so the slow answer can be recorded.
  release_slow.set_value();
  std::unique_lock lock(mutex);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return order.size() == 3; }));
  EXPECT_EQ(order.back(), "slow");
  EXPECT_NE(std::find(order.begin(), order.end(), "fast"), order.end());
  EXPECT_FALSE(ran_on_loop);
  const auto missing = std::find_if(order.begin(), order.end(), [](auto& s) { return s.starts_with("error:"); });
  ASSERT_NE(missing, order.end());
  EXPECT_NE(missing->find("`name`"), std::string::npos);
}

TEST_F(DispatcherTest, ABodyThatThrowsStillAnswersOnce) {
  CommandTable table;
  table.add({"broken_command", Mode::Sync, {}, {}, [](const Args&, CallContext&) -> CommandResult {
               // The exception must not escape the serial executor's thread: the caller gets a
               // failed reply that carries its text.
               throw std::runtime_error("boom");
             }});
  Dispatcher d(table, context_, loop_, pool_, serial_);
  d.open();
  auto r = call(d, "broken_command", Json::object());
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.value.get<std::string>().find("boom"), std::string::npos);
}


// Collects the answers of calls sent without waiting, for tests that look at several at once.
class Replies {
public:
  bridge::Responder responder(std::string tag) {
    // Captures this, so the Replies object has to outlive every call it was handed to. The tag is
    // copied on each use, not moved, so a second answer to the same call would be recorded under
    // the same tag.
    return [this, tag = std::move(tag)](bridge::Reply r) {
      std::lock_guard lock(mutex_);
      got_.emplace_back(tag, std::move(r));
      cv_.notify_all();
    };
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    // Counts at least n, so surplus answers do not make it miss. It returns false after 30
    // seconds, which the tests turn into a failure instead of a hang.
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return got_.size() >= n; });
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return got_.size();
  }
  // Hands out a copy, so callers can walk the answers without the lock while others still arrive.
  std::vector<std::pair<std::string, bridge::Reply>> all() {
    std::lock_guard lock(mutex_);
    return got_;
  }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, bridge::Reply>> got_;
};

// What ran, in order, from whichever thread.
class Journal {
public:
  void add(std::string what) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(what));
  }
  // A copy taken under the lock, so a comparison sees one consistent moment.
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

TEST_F(DispatcherTest, KeystrokesRunAtOnceWhileASlowCommandRunsAndWaitOnlyForTheirPanesStart) {
  Journal ran;
  std::promise<void> release;
  auto slow_may_finish = release.get_future().share();
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> key_off_caller{false};
  CommandTable table;
  table.add({"pty_write", Mode::Direct, {{"paneId", ArgType::U8}, {"data", ArgType::Text}}, {"state"},
             [&](const Args& a, CallContext&) {
               if (std::this_thread::get_id() != caller) key_off_caller = true;
               ran.add(a.text("data"));
               return ok_null();
             }});
  // KeysWait on this row is what makes later keystrokes for the same paneId queue behind it.
  table.add({"init_pty", Mode::Sync, {{"paneId", ArgType::U8}}, {"state"},
             [&](const Args& a, CallContext&) {
               ran.add("start " + std::to_string(a.u8("paneId")));
               return ok_null();
             },
             PaneOrder::KeysWait});
  table.add({"generate_ssh_key", Mode::Sync, {}, {}, [&](const Args&, CallContext&) {
               slow_may_finish.wait();
               ran.add("key");
               return ok_null();
             }});
  Dispatcher d(table, context_, loop_, pool_, serial_);
  d.open();
  Replies replies;
  const auto key = [&](int pane, const char* data) {
    d.call("pty_write", {{"paneId", pane}, {"data", data}}, replies.responder(data));
  };

  // The slow command holds the serial executor: a keystroke runs and is answered at once all the same.
  d.call("generate_ssh_key", Json::object(), replies.responder("key"));
  key(1, "a");
  // Checked without any waiting: a Direct body has run, and its answer has been delivered, by the
  // time the call returns.
  EXPECT_EQ(ran.entries(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(replies.size(), 1u);
  EXPECT_FALSE(key_off_caller);

  // Pane 2's program starts behind the slow command: its keystrokes wait, in their order; pane 1's not.
  d.call("init_pty", {{"paneId", 2}}, replies.responder("start"));
  key(2, "b");
  key(2, "c");
  key(1, "d");
  // Only "d" was added: pane 1 has no start pending, while "b" and "c" are held behind pane 2's
  // start, itself stuck behind the slow command.
  EXPECT_EQ(ran.entries(), (std::vector<std::string>{"a", "d"}));

  release.set_value();
  // Six answers: the slow command, the start, and the keystrokes a, b, c and d.
  ASSERT_TRUE(replies.wait_for(6));
  EXPECT_EQ(ran.entries(), (std::vector<std::string>{"a", "d", "key", "start 2", "b", "c"}));

  // Once everything before it has run, pane 2's keystrokes run at once again; bad ones fail, naming
  // the argument.
  d.call("generate_ssh_key", Json::object(), replies.responder("key"));
  // The slow command no longer blocks, since its future is already ready. Its answer also means
  // that the start and keystrokes queued before it are finished, so pane 2 has nothing left to
  // wait for.
  ASSERT_TRUE(replies.wait_for(7));
  key(2, "e");
  d.call("pty_write", {{"paneId", 256}, {"data", "f"}}, replies.responder("f"));
  EXPECT_EQ(ran.entries().back(), "e");
  // Seven answers so far plus "e" and the refused "f". Both came during their own calls, so no
  // wait is needed, and the last one recorded is the failure.
  ASSERT_EQ(replies.size(), 9u);
  const auto last = replies.all().back().second;
  EXPECT_FALSE(last.ok);
  EXPECT_NE(last.value.get<std::string>().find("`paneId`"), std::string::npos);
  for (const auto& [tag, reply] : replies.all()) {
    if (tag != "f") {
      EXPECT_TRUE(reply.ok) << tag << ": " << reply.value.dump();
    }
  }
}

TEST_F(DispatcherTest, KeystrokesNeverOvertakeTheStartOfTheirPane) {
  // The serial executor runs the starts on its own thread while keystrokes come from this one.
  std::mutex mutex;
  std::vector<int> ran;
  // Both commands use this body and carry the call's index as data, so the recorded list shows the
  // order of execution across the two modes.
  const auto record = [&](const Args& a, CallContext&) {
    std::lock_guard lock(mutex);
    ran.push_back(std::stoi(a.text("data")));
    return ok_null();
  };
  CommandTable table;
  table.add({"pty_write", Mode::Direct, {{"paneId", ArgType::U8}, {"data", ArgType::Text}}, {}, record});
  table.add({"init_pty", Mode::Sync, {{"paneId", ArgType::U8}, {"data", ArgType::Text}}, {}, record, PaneOrder::KeysWait});
  Dispatcher d(table, context_, loop_, pool_, serial_);
  d.open();
  std::atomic<int> answered{0};
  constexpr int kCalls = 2000;
  for (int i = 0; i < kCalls; ++i) {
    // Calls 0, 7, 14 and so on are starts, the rest keystrokes for the same pane. This repeatedly
    // crosses the moment when a start finishes and keystrokes go from waiting to running at once.
    d.call(i % 7 == 0 ? "init_pty" : "pty_write", {{"paneId", 5}, {"data", std::to_string(i)}},
           [&](bridge::Reply r) { answered += r.ok ? 1 : 0; });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (answered < kCalls && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // Only successful replies are counted, so a failed call shows up here after the deadline as a
  // shortfall.
  ASSERT_EQ(answered.load(), kCalls);
  std::lock_guard lock(mutex);
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(kCalls));
  for (int i = 0; i < kCalls; ++i) ASSERT_EQ(ran[i], i) << "call " << i << " ran out of order";
}

TEST_F(DispatcherTest, SyncCommandsRunOneAtATimeInCallOrderOffTheLoopAndWindowOnesOnIt) {
  const auto loop_thread = std::this_thread::get_id();  // the test drains the loop on its own thread
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false}, sync_on_loop{false}, window_off_loop{false};
  std::mutex mutex;
  std::vector<int> order;
  CommandTable table;
  table.add({"save_session", Mode::Sync, {{"n", ArgType::U32}}, {}, [&](const Args& a, CallContext&) {
               // The counter goes up on entry and down on exit; a value above 1 means that two
               // bodies were inside at once.
               if (++running > 1) overlapped = true;
               if (std::this_thread::get_id() == loop_thread) sync_on_loop = true;
               std::this_thread::sleep_for(std::chrono::microseconds(200));  // widens any overlap
               {
                 std::lock_guard lock(mutex);
                 order.push_back(static_cast<int>(a.u32("n")));
               }
               --running;
               return ok_null();
             }});
  table.add({"select_save_log_directory", Mode::Window, {}, {}, [&](const Args&, CallContext&) {
               if (std::this_thread::get_id() != loop_thread) window_off_loop = true;
               return Json("chosen");
             }});
  Dispatcher d(table, context_, loop_, pool_, serial_);
  d.open();
  Replies replies;
  constexpr int kCalls = 200;
  // Nothing drains the loop between these calls and the wait for their answers.
  for (int i = 0; i < kCalls; ++i) d.call("save_session", {{"n", i}}, replies.responder("save"));
  // The sync commands need no turn of the loop: they are answered while it stands still.
  ASSERT_TRUE(replies.wait_for(kCalls));
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(sync_on_loop);
  for (int i = 0; i < kCalls; ++i) ASSERT_EQ(order[i], i);

  // This goes through the fixture's call(), which drains the loop on the test thread, so the
  // Window body gets its turn there.
  EXPECT_EQ(call(d, "select_save_log_directory", Json::object()).value, "chosen");
  EXPECT_FALSE(window_off_loop);
}

TEST_F(DispatcherTest, CallsBeforeTheStatesExistWaitAndThenRunInTheirOrder) {
  Journal ran;
  CommandTable table;
  const auto record = [&](const Args& a, CallContext&) {
    ran.add(a.text("data"));
    return ok_null();
  };
  table.add({"pty_write", Mode::Direct, {{"paneId", ArgType::U8}, {"data", ArgType::Text}}, {}, record});
  table.add({"init_pty", Mode::Sync, {{"paneId", ArgType::U8}, {"data", ArgType::Text}}, {}, record, PaneOrder::KeysWait});
  table.add({"load_settings", Mode::Sync, {{"data", ArgType::Text}}, {}, record});
  Dispatcher d(table, context_, loop_, pool_, serial_);
  Replies replies;
  // The dispatcher has not been opened yet. The calls cover a Sync command, a pane start, a
  // keystroke and an unknown name.
  d.call("load_settings", {{"data", "settings"}}, replies.responder("1"));
  d.call("init_pty", {{"paneId", 0}, {"data", "start"}}, replies.responder("2"));
  d.call("pty_write", {{"paneId", 0}, {"data", "key"}}, replies.responder("3"));
  d.call("pty_writ", Json::object(), replies.responder("4"));
  // Had any of them reached the serial executor, it would have run before this.
  std::promise<void> drained;
  serial_.post([&] { drained.set_value(); });
  drained.get_future().wait();
  EXPECT_TRUE(ran.entries().empty());
  // Even the unknown name has no answer yet: its rejection waits for open() like the rest.
  EXPECT_EQ(replies.size(), 0u);
  d.open();
  // Four answers but three journal entries, since the unknown name is answered without running a
  // body.
  ASSERT_TRUE(replies.wait_for(4));
  // The keystroke is a Direct command and could run on the caller, yet it must still come after
  // the start sent before it.
  EXPECT_EQ(ran.entries(), (std::vector<std::string>{"settings", "start", "key"}));
}

TEST_F(DispatcherTest, ABodyMayAnswerLaterFromAnotherThreadAndIsAnsweredOnce) {
  std::mutex writers_mutex;
  std::vector<std::jthread> writers;
  CommandTable table;
  table.add({"save_settings", Mode::Sync, {{"fail", ArgType::Text}}, {}, [&](const Args& a, CallContext& ctx) -> CommandResult {
               // Guards the vector, which the serial executor's thread fills and the test thread
               // clears.
               std::lock_guard lock(writers_mutex);
               // answer_later() is called while the body still runs, and its result moves into the
               // thread. From then on the answer is the thread's to give, and the body's own
               // return value is ignored.
               writers.emplace_back([answer = ctx.answer_later(), fail = a.text("fail") == "yes"]() mutable {
                 answer(fail ? CommandResult(lib::fail("disk full")) : CommandResult(Json("stored")));
               });
               return Json("not this");  // taken over: never sent
             }});
  table.add({"save_session", Mode::Sync, {}, {}, [&](const Args&, CallContext& ctx) -> CommandResult {
               (void)ctx.answer_later();  // dropped without an answer
               // Returning success does not help here: the body took the answer over and then
               // dropped it, so the caller must receive a failure.
               return ok_null();
             }});
  Dispatcher d(table, context_, loop_, pool_, serial_);
  d.open();
  Replies replies;
  d.call("save_settings", {{"fail", "no"}}, replies.responder("ok"));
  d.call("save_settings", {{"fail", "yes"}}, replies.responder("failed"));
  d.call("save_session", Json::object(), replies.responder("dropped"));
  ASSERT_TRUE(replies.wait_for(3));
  // Let any second answer arrive before counting: the serial executor's next job runs after them.
  EXPECT_TRUE(call(d, "save_settings", {{"fail", "no"}}).ok);
  {
    std::lock_guard lock(writers_mutex);
    // Destroying a jthread joins it, so every writer has finished before the answers are counted.
    // The writers do not take this mutex, so joining while holding it cannot deadlock.
    writers.clear();
  }
  std::map<std::string, bridge::Reply> by_tag;
  // emplace reports false for a tag already present, which is how a second answer to the same call
  // is caught. The extra call above went through a promise and is not in this list.
  for (auto& [tag, reply] : replies.all()) EXPECT_TRUE(by_tag.emplace(tag, reply).second) << tag << " answered twice";
  EXPECT_EQ(by_tag.at("ok").value, "stored");
  EXPECT_FALSE(by_tag.at("failed").ok);
  EXPECT_EQ(by_tag.at("failed").value, "disk full");
  EXPECT_FALSE(by_tag.at("dropped").ok);
  // The caller gets a fixed message instead of waiting forever when the responder is destroyed
  // unused.
  EXPECT_EQ(by_tag.at("dropped").value, "the command ended without an answer");
}

}  // namespace
}  // namespace bq::lib
