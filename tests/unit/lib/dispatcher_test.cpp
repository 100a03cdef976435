#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "lib/dispatcher.hpp"

namespace bq::lib {
namespace {

// The event loop as a queue the test drains on its own thread.
class QueueLoop final : public bridge::EventLoop {
public:
  void post(std::move_only_function<void()> job) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  void drain() {
    while (true) {
      std::move_only_function<void()> job;
      {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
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
  [[noreturn]] void quit(int) override { std::abort(); }
  void raise_main_window() override {}
  std::vector<std::string> file_dialog(const platform::FileDialogRequest&) override { return {}; }
  std::expected<std::string, std::string> read_clipboard() override { return ""; }
  std::expected<void, std::string> write_clipboard(std::string) override { return {}; }
};

struct State {};

class DispatcherTest : public ::testing::Test {
protected:
  DispatcherTest() {
    context_.events = &events_;
    context_.app = &app_;
    context_.states.put(std::make_shared<State>(), {"state"});
  }

  // Calls and waits for the answer, draining the loop meanwhile.
  bridge::Reply call(Dispatcher& d, std::string name, Json args) {
    std::promise<bridge::Reply> promise;
    auto answer = promise.get_future();
    d.call(std::move(name), std::move(args), [&](bridge::Reply r) { promise.set_value(std::move(r)); });
    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) loop_.drain();
    return answer.get();
  }

  QueueLoop loop_;
  WorkerPool pool_;
  NoEvents events_;
  NoApp app_;
  AppContext context_;
};

TEST_F(DispatcherTest, UnknownNamesAreRejectedNamingTheCommandAndRunNothing) {
  int runs = 0;
  CommandTable table;
  table.add({"pty_write", Mode::Sync, {{"paneId", ArgType::U8}, {"data", ArgType::Text}}, {"state"},
             [&](const Args&, CallContext&) { ++runs; return ok_null(); }});
  Dispatcher d(table, context_, loop_, pool_);
  for (const char* name : {"pty_writ", "Pty_write", "pty_write ", "", "x"}) {
    SCOPED_TRACE(name);
    auto r = call(d, name, {{"paneId", 1}, {"data", "x"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, Json(std::string("command ") + name + " not found"));
  }
  EXPECT_EQ(runs, 0);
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
               auto id = a.opt_u32("paneId");
               return id ? Json(*id) : Json("none");
             }});
  Dispatcher d(table, context_, loop_, pool_);
  struct Case { const char* cmd; Json args; bool ok; std::string names; Json value; };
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
  EXPECT_THROW(table.add({"close_pane", Mode::Sync, {{"paneId", ArgType::U8}}, {"state"}}), std::logic_error);
  EXPECT_EQ(table.find("close_pane"), nullptr);
  const auto body = [](const Args&, CallContext&) -> CommandResult { return ok_null(); };
  table.add({"close_pane", Mode::Sync, {{"paneId", ArgType::U8}}, {}, body});
  EXPECT_THROW(table.add({"close_pane", Mode::Sync, {}, {}, body}), std::logic_error);
}

TEST_F(DispatcherTest, AsyncCommandsRunOffTheLoopAndMayAnswerOutOfOrder) {
  std::promise<void> release_slow;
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
  Dispatcher d(table, context_, loop_, pool_);
  std::mutex mutex;
  std::vector<std::string> order;
  std::condition_variable cv;
  auto record = [&](bridge::Reply r) {
    std::lock_guard lock(mutex);
    order.push_back(r.ok ? r.value.get<std::string>() : "error:" + r.value.get<std::string>());
    cv.notify_all();
  };
  d.call("filer_slow_call", {{"name", "slow"}}, record);
  d.call("filer_slow_call", {{"name", "fast"}}, record);
  d.call("filer_slow_call", Json::object(), record);  // missing argument: fails from its task
  loop_.drain();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return order.size() == 2; }));
  }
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
               throw std::runtime_error("boom");
             }});
  Dispatcher d(table, context_, loop_, pool_);
  auto r = call(d, "broken_command", Json::object());
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.value.get<std::string>().find("boom"), std::string::npos);
}

TEST_F(DispatcherTest, DirectCommandsRunAtOnceButNeverOvertakeACallWaitingForTheLoop) {
  std::vector<std::string> ran;  // only touched by the test's thread: the caller, and the loop it drains
  const auto caller = std::this_thread::get_id();
  bool off_thread = false;
  CommandTable table;
  table.add({"pty_write", Mode::Direct, {{"paneId", ArgType::U8}, {"data", ArgType::Text}}, {"state"},
             [&](const Args& a, CallContext&) {
               off_thread = off_thread || std::this_thread::get_id() != caller;
               ran.push_back(a.text("data"));
               return ok_null();
             }});
  table.add({"init_pty", Mode::Sync, {}, {"state"}, [&](const Args&, CallContext&) {
               ran.push_back("start");
               return ok_null();
             }});
  Dispatcher d(table, context_, loop_, pool_);
  std::vector<bridge::Reply> replies;
  const auto send = [&](std::string cmd, Json args) {
    d.call(std::move(cmd), std::move(args), [&](bridge::Reply r) { replies.push_back(std::move(r)); });
  };

  // Nothing waits for the loop: the keystroke runs and is answered before the loop gets a turn.
  send("pty_write", {{"paneId", 1}, {"data", "a"}});
  EXPECT_EQ(ran, (std::vector<std::string>{"a"}));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].ok);

  // A call waits for the loop: the keystrokes after it wait behind it, in their order.
  send("init_pty", Json::object());
  for (const char* key : {"b", "c", "d"}) send("pty_write", {{"paneId", 1}, {"data", key}});
  EXPECT_EQ(ran, (std::vector<std::string>{"a"}));
  loop_.drain();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "start", "b", "c", "d"}));

  // Once the loop has caught up, keystrokes run at once again; bad arguments still fail, naming them.
  send("pty_write", {{"paneId", 1}, {"data", "e"}});
  send("pty_write", {{"paneId", 256}, {"data", "f"}});
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "start", "b", "c", "d", "e"}));
  ASSERT_EQ(replies.size(), 7u);
  EXPECT_FALSE(replies.back().ok);
  EXPECT_NE(replies.back().value.get<std::string>().find("`paneId`"), std::string::npos);
  EXPECT_FALSE(off_thread);
}

TEST_F(DispatcherTest, ADirectCommandFromAnotherThreadWaitsUntilTheLoopHasRunTheCallBeforeIt) {
  // The loop runs on its own thread here, as in the program; keystrokes come from the network thread.
  std::mutex mutex;
  std::vector<int> ran;
  CommandTable table;
  table.add({"pty_write", Mode::Direct, {{"data", ArgType::Text}}, {}, [&](const Args& a, CallContext&) {
               std::lock_guard lock(mutex);
               ran.push_back(std::stoi(a.text("data")));
               return ok_null();
             }});
  table.add({"set_pty_size", Mode::Sync, {{"data", ArgType::Text}}, {}, [&](const Args& a, CallContext&) {
               std::lock_guard lock(mutex);
               ran.push_back(std::stoi(a.text("data")));
               return ok_null();
             }});
  Dispatcher d(table, context_, loop_, pool_);
  std::atomic<bool> stop{false};
  std::jthread loop_thread([&] {
    while (!stop) {
      loop_.drain();
      std::this_thread::yield();
    }
  });
  std::atomic<int> answered{0};
  constexpr int kCalls = 2000;
  for (int i = 0; i < kCalls; ++i) {
    d.call(i % 7 == 0 ? "set_pty_size" : "pty_write", {{"data", std::to_string(i)}},
           [&](bridge::Reply r) { answered += r.ok ? 1 : 0; });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (answered < kCalls && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  stop = true;
  ASSERT_EQ(answered.load(), kCalls);
  std::lock_guard lock(mutex);
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(kCalls));
  for (int i = 0; i < kCalls; ++i) ASSERT_EQ(ran[i], i) << "call " << i << " ran out of order";
}

}  // namespace
}  // namespace bq::lib
