// CanonicalizeHostname's name lookups belong to the pane's own session, never to the code that starts
// panes one at a time: against a real sshd, a pane whose lookup hangs neither holds another pane's
// start nor its connection, goes on once its lookup answers, and gives up at its own ConnectTimeout.
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/interface_language.hpp"
#include "connection_backend/prompt/api.hpp"
#include "connection_backend/terminal/start_builtin_terminal.hpp"
#include "platform/home.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"
#include "unit/panes/recording_sink.hpp"

namespace bq::connection_backend {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kSlowName = "localhost.slow.test.";

// The resolver of the test: `kSlowName` waits until released and then does not resolve (so the
// short name is kept); every other name does not resolve at once.
class GatedLookup {
public:
  NameLookup lookup() {
    return [this](const std::string& name) {
      std::unique_lock lock(mutex_);
      asked_.push_back(name);
      changed_.notify_all();
      if (name == kSlowName) {
        ++waiting_;
        changed_.wait(lock, [&] { return released_; });
        --waiting_;
      }
      return false;
    };
  }
  bool wait_until_held(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return waiting_ > 0; });
  }
  bool held() const {
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> asked_;
  int waiting_ = 0;
  bool released_ = false;
};

class CanonicalLookup : public ::testing::Test {
protected:
  CanonicalLookup() {
    const auto home = platform::home_dir().value();
    sshd_.write_client_home(home, "web");
    // The same server under a short name that must be looked up before the connection starts.
    std::ofstream(home / ".ssh" / "config", std::ios::app)
        << "Host slow slow-limited\n  HostName localhost\n  CanonicalizeHostname yes\n  CanonicalDomains slow.test\n"
        << "  StrictHostKeyChecking accept-new\n"
        << "Host slow-limited\n  ConnectTimeout 1\n"
        << sshd_.config_block("slow slow-limited");
  }
  ~CanonicalLookup() override {
    gate_.release();  // a lookup still waiting ends, so its session can
    for (auto& program : programs_) program->end();
    shared_.terminals->session_threads().stop_and_join();
  }

  // Starts a pane the way init_pty does; fails the test when the start itself waited for a lookup.
  void start(std::uint8_t id, const std::string& host) {
    panes::BuiltinPaneStart pane{id, 80, 24, host, nullptr, statuses_, &sink_};
    auto program = starter_(pane);
    ASSERT_TRUE(program) << program.error().answer;
    programs_.push_back(std::move(*program));
  }
  bool wait_status(std::uint8_t id, panes::PaneStatus status, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (statuses_->get(id) != status) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  test::ScopedEnv no_agent_{"SSH_AUTH_SOCK", nullptr};
  test::Sshd sshd_;
  GatedLookup gate_;
  test::RecordingSink sink_;
  std::shared_ptr<panes::StatusBoard> statuses_ = std::make_shared<panes::StatusBoard>();
  BuiltinTerminalShared shared_{std::make_shared<BuiltinTerminals>(), std::make_shared<PromptBroker>(), nullptr, nullptr,
                                gate_.lookup()};
  panes::BuiltinPaneStarter starter_ = builtin_terminal_starter(shared_);
  std::vector<std::unique_ptr<panes::PaneProgram>> programs_;
};

TEST_F(CanonicalLookup, APaneWhoseLookupHangsHoldsNoOtherPane) {
  start(1, "slow");
  ASSERT_TRUE(gate_.wait_until_held(20s));
  // The start of the first pane has returned with its lookup still waiting; a second pane, to a host
  // that needs no lookup, starts and connects meanwhile.
  start(2, "web");
  EXPECT_TRUE(wait_status(2, panes::PaneStatus::Connected)) << sink_.output(2);
  EXPECT_TRUE(gate_.held());
  EXPECT_NE(statuses_->get(1), panes::PaneStatus::Connected);
  // Once its lookup answers (the name under no domain: the short one is kept), the first pane goes on.
  gate_.release();
  EXPECT_TRUE(wait_status(1, panes::PaneStatus::Connected)) << sink_.output(1);
}

TEST_F(CanonicalLookup, ALookupThatOutlastsConnectTimeoutFailsOnlyItsPane) {
  const base::ScopedLanguage english(base::Language::English);
  start(1, "slow-limited");
  ASSERT_TRUE(gate_.wait_until_held(20s));
  EXPECT_TRUE(wait_status(1, panes::PaneStatus::Error)) << sink_.output(1);
  EXPECT_NE(sink_.output(1).find("SSH connection timed out"), std::string::npos) << sink_.output(1);
  EXPECT_TRUE(gate_.held());  // given up on, not finished
  start(2, "web");
  EXPECT_TRUE(wait_status(2, panes::PaneStatus::Connected)) << sink_.output(2);
}

}  // namespace
}  // namespace bq::connection_backend
