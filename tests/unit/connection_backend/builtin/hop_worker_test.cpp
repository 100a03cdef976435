// What a call on a hop's worker brings back: the job's value, or why there is none, with the reason
// of a job that failed kept for the caller's message instead of read as a timeout or an ended link.
#include "connection_backend/builtin/hop_worker.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <stdexcept>

#include <gtest/gtest.h>

namespace bq::connection_backend {
namespace {

using namespace std::chrono_literals;

// A worker on a session that never connects, over one end of a socket pair.
class HopWorkerCall : public ::testing::Test {
protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ours_.reset(fds[0]);
    theirs_.reset(fds[1]);
    ssh_session session = ssh_new();
    ASSERT_NE(session, nullptr);
    worker_ = std::make_unique<HopWorker>(session, ours_.get(), "test hop");
  }
  void TearDown() override { worker_.reset(); }

  // The first cases' worker; a cut shuts its transport, so each case gets a fresh one.
  void fresh_worker() {
    worker_.reset();
    SetUp();
  }

  platform::UniqueFd ours_, theirs_;
  std::unique_ptr<HopWorker> worker_;
};

TEST_F(HopWorkerCall, BringsBackTheValueOrWhyThereIsNone) {
  // Waits on the (current worker's) transport as a libssh call would, until the cut shuts it down.
  const auto waits = [this](ssh_session) {
    pollfd p{ours_.get(), POLLIN, 0};
    (void)::poll(&p, 1, 60'000);
    return 7;
  };
  struct Case {
    const char* name;
    std::function<int(ssh_session)> job;
    bool stop = false;
    bool past_deadline = false;
    std::optional<CallCut::Why> cut;  // none: the value 7
    std::string reason;
  };
  const Case cases[] = {
      {"a job that answers", [](ssh_session) { return 7; }, false, false, std::nullopt, ""},
      {"a job that throws", [](ssh_session) -> int { throw std::runtime_error("out of channels"); }, false, false,
       CallCut::Why::JobFailed, "out of channels"},
      {"a job that throws something else", [](ssh_session) -> int { throw 3; }, false, false, CallCut::Why::JobFailed,
       "unknown failure"},
      {"a call whose caller stopped", waits, true, false, CallCut::Why::Stopped, ""},
      {"a call past its deadline", waits, false, true, CallCut::Why::DeadlinePassed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_worker();
    std::stop_source stop;
    if (c.stop) stop.request_stop();
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (c.past_deadline) deadline = std::chrono::steady_clock::now() - 1s;
    const auto result = worker_->call(c.job, stop.get_token(), deadline);
    if (!c.cut) {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(*result, 7);
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().why, *c.cut);
    EXPECT_EQ(result.error().job_failed(), *c.cut == CallCut::Why::JobFailed);
    EXPECT_EQ(result.error().reason, c.reason);
  }
}

}  // namespace
}  // namespace bq::connection_backend
