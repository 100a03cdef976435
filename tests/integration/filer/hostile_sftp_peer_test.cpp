// A misbehaving SFTP server behind a real sshd, on both SFTP routes of a file pane (the built-in one
// and `ssh -s`): listings that never end, that trickle, a server that never sends its version, a
// tree of folders without end. Every case is answered within its bound, the backend's memory stays
// bounded and is given back when the pane closes, and no child process is left behind.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/eventually.hpp"
#include "support/filer_scratch.hpp"
#include "support/flood_support.hpp"
#include "support/process_probe.hpp"
#include "support/served_peer.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kPane = ServedPeer::kPane;

std::string text_of(const std::optional<BridgeReply>& reply) {
  if (!reply) return "no answer";
  return reply->value.is_string() ? reply->value.get<std::string>() : reply->value.dump();
}

// A served app whose pane "web" (id 4) reaches an sshd whose sftp subsystem is the test server in
// `mode`, over the route of `backend` ("builtin" or "sftp").
class HostilePeer : public ServedPeer {
public:
  HostilePeer(const std::string& mode, const std::string& backend)
      : ServedPeer({.sftp_subsystem = std::string(BQ_BINARY_DIR) + "/tests/fake_sftp_subsystem " + mode}, backend.c_str()) {}

  // How many sessions of the test server this sshd runs.
  int servers_running() const { return server_processes("fake_sftp_sub"); }
  bool server_running() const { return servers_running() > 0; }
  // The backend's `ssh` children (the external route's).
  std::size_t ssh_children() const {
    std::size_t n = 0;
    for (const pid_t p : child_pids(app_pid())) n += program_name(p) == "ssh" ? 1 : 0;
    return n;
  }
  // Asks cancel_transfer until the pane has something to cancel (the job has begun).
  bool cancel_once_running() {
    return eventually(
        [&] {
          auto r = page().call("cancel_transfer", {{"paneId", kPane}}, 5s);
          return r && r->ok;
        },
        30s);
  }
  void close_pane() {
    auto closed = page().call("close_pane", {{"paneId", kPane}}, 5s);
    ASSERT_TRUE(closed && closed->ok) << text_of(closed);
  }
};

// How a running job is stopped.
enum class Stop { Cancel, ClosePane };

bool sftp_start_failed(const std::string& text) {
  return text.starts_with("SFTP接続に失敗しました") || text.starts_with("SFTP connection failed");
}
// How a stopped job answers, whatever step the stop met (a request, the SFTP channel's start): a
// paste "Copy cancelled", anything else "Transfer cancelled".
bool stopped_text(const std::string& text) { return text == "Transfer cancelled" || text == "Copy cancelled"; }

// Stops the job `id` once it reached the server; it must answer its cancel at once.
void expect_stopped_at_once(HostilePeer& peer, std::int64_t id, Stop how) {
  ASSERT_TRUE(eventually([&] { return peer.server_running(); }, 30s)) << "the job never reached the server";
  if (how == Stop::Cancel) {
    ASSERT_TRUE(peer.cancel_once_running()) << "the job never began";
  } else {
    peer.close_pane();
  }
  // Left alone, the job would never end; stopped, it ends within moments (bounded generously for load).
  auto answer = peer.page().wait_reply(id, 10s);
  ASSERT_TRUE(answer.has_value()) << "the job went on after the stop";
  EXPECT_FALSE(answer->ok);
  EXPECT_TRUE(stopped_text(text_of(answer))) << text_of(answer);
}

TEST(HostileSftpPeer, ListingsAreBoundedOnEveryRouteAndTheirMemoryIsGivenBack) {
  struct Case {
    const char* mode;
    const char* backend;
    std::string error;
  };
  const Case cases[] = {
      {"long-names", "builtin", "Builtin SFTP: Limit exceeded: the folder /r lists more than 64 MiB of names; the listing is refused"},
      {"long-names", "sftp", "Failed to read SFTP directory: Limit exceeded: the folder /r lists more than 64 MiB of names"},
      {"many-entries", "builtin", "Builtin SFTP: Limit exceeded: the folder /r lists more than 1000000 entries"},
      {"many-entries", "sftp", "Failed to read SFTP directory: Limit exceeded: the folder /r lists more than 1000000 entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " over " + c.backend);
    HostilePeer peer(c.mode, c.backend);
    const std::size_t before = rss_kib(peer.app_pid());
    auto listing = peer.call("filer_list_dir", {{"path", "/r"}}, 120s);
    ASSERT_TRUE(listing.has_value()) << "no answer in 120 s";
    EXPECT_FALSE(listing->ok);
    EXPECT_TRUE(text_of(listing).starts_with(c.error)) << text_of(listing);
    // Unbounded, these listings grew the backend by gigabytes.
    const std::size_t peak = status_kib(peer.app_pid(), "VmHWM");
    EXPECT_LT(peak, before + 1024 * 1024) << "peak " << peak << " KiB, " << before << " KiB before";
    peer.close_pane();
    EXPECT_TRUE(eventually([&] { return rss_kib(peer.app_pid()) < before + 256 * 1024; }, 10s))
        << "still " << rss_kib(peer.app_pid()) << " KiB after the pane closed, " << before << " KiB before";
    EXPECT_TRUE(eventually([&] { return peer.ssh_children() == 0; }, 10s)) << "an ssh child outlived the pane";
  }
}

TEST(HostileSftpPeer, ATricklingListingEndsAtOnceWhenCancelledOrClosed) {
  for (const char* backend : {"builtin", "sftp"}) {
    for (const Stop how : {Stop::Cancel, Stop::ClosePane}) {
      SCOPED_TRACE(std::string(backend) + (how == Stop::Cancel ? ", cancelled" : ", pane closed"));
      HostilePeer peer("slow-listing", backend);
      expect_stopped_at_once(peer, peer.start("filer_list_dir", {{"path", "/r"}}), how);
      if (how == Stop::ClosePane) {
        EXPECT_TRUE(eventually([&] { return !peer.server_running(); }, 10s)) << "the server's session outlived the pane";
      }
      EXPECT_TRUE(eventually([&] { return peer.ssh_children() == 0; }, 10s)) << "an ssh child outlived the job";
    }
  }
}

// Two panes on the same trickling server: closing one is answered at once and stops its own listing
// only, whatever the other pane's peer is doing.
TEST(HostileSftpPeer, ClosingOnePaneNeverWaitsForAnotherPanesPeer) {
  for (const char* backend : {"builtin", "sftp"}) {
    SCOPED_TRACE(backend);
    HostilePeer peer("slow-listing", backend);
    const auto other = peer.page().send_call("filer_list_dir", pane_args("builtin", {{"path", "/r"}, {"paneId", 5}}));
    const auto own = peer.start("filer_list_dir", {{"path", "/r"}});
    ASSERT_TRUE(eventually([&] { return peer.servers_running() == 2; }, 30s)) << "the listings never reached the server";
    const auto closing = Clock::now();
    peer.close_pane();
    EXPECT_LT(Clock::now() - closing, 5s) << "closing the pane waited";
    auto stopped = peer.page().wait_reply(own, 10s);
    ASSERT_TRUE(stopped.has_value()) << "the closed pane's listing went on";
    EXPECT_TRUE(stopped_text(text_of(stopped))) << text_of(stopped);
    EXPECT_FALSE(peer.page().wait_reply(other, 2s).has_value()) << "the other pane's listing was stopped too";
    auto closed_other = peer.page().call("close_pane", {{"paneId", 5}}, 5s);
    ASSERT_TRUE(closed_other && closed_other->ok) << text_of(closed_other);
    EXPECT_TRUE(peer.page().wait_reply(other, 5s).has_value()) << "the other pane's listing outlived its pane";
    EXPECT_TRUE(eventually([&] { return peer.ssh_children() == 0; }, 10s)) << "an ssh child outlived its pane";
  }
}

TEST(HostileSftpPeer, AServerThatNeverSendsItsVersionIsLeftWithinTheDeadline) {
  for (const char* backend : {"builtin", "sftp"}) {
    SCOPED_TRACE(backend);
    HostilePeer peer("no-version", backend);
    const auto started = Clock::now();
    auto listing = peer.call("filer_list_dir", {{"path", "/r"}}, 30s);
    ASSERT_TRUE(listing.has_value()) << "no answer in 30 s";
    EXPECT_LT(Clock::now() - started, 25s);
    EXPECT_FALSE(listing->ok);
    const bool failed_start = backend == std::string("builtin") ? sftp_start_failed(text_of(listing))
                                                                 : text_of(listing).starts_with("Failed to establish SFTP connection: ");
    EXPECT_TRUE(failed_start) << text_of(listing);
    EXPECT_TRUE(eventually([&] { return peer.ssh_children() == 0; }, 10s)) << "the ssh child was left running";
  }
}

TEST(HostileSftpPeer, ACopyOfEndlessFoldersStopsAtTheDepthLimitOrWhenStopped) {
  {
    HostilePeer peer("endless-folders", "builtin");
    const std::size_t before = rss_kib(peer.app_pid());
    auto copy = peer.call("filer_copy_items", {{"srcPaths", Json::array({"/endless"})}, {"destDir", "/dst"}}, 240s);
    ASSERT_TRUE(copy.has_value()) << "no answer in 240 s";
    EXPECT_FALSE(copy->ok);
    EXPECT_TRUE(text_of(copy).starts_with("Builtin SFTP: File name too long: /dst/endless/a/a/a")) << text_of(copy);
    const std::size_t peak = status_kib(peer.app_pid(), "VmHWM");
    EXPECT_LT(peak, before + 256 * 1024) << "peak " << peak << " KiB, " << before << " KiB before";
  }
  for (const Stop how : {Stop::Cancel, Stop::ClosePane}) {
    SCOPED_TRACE(how == Stop::Cancel ? "cancelled" : "pane closed");
    HostilePeer peer("endless-folders", "builtin");
    expect_stopped_at_once(peer, peer.start("filer_copy_items", {{"srcPaths", Json::array({"/endless"})}, {"destDir", "/dst"}}), how);
  }
}

}  // namespace
}  // namespace bq::test
