/*
 * Measures how a pane answers typing while others flood. One background thread acknowledges pane
 * output as it arrives, and the caller's thread types words and samples the backend's memory. Both
 * use the same page client at the same time.
 */
#include "support/flood_support.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>

#include "support/process_probe.hpp"

namespace bq::test {

// The thread holds the page by reference, so the page must outlive this object; destroying the
// jthread requests a stop and joins.
InstantAcks::InstantAcks(BridgeClient& page, std::vector<std::uint8_t> panes)
    : thread_([&page, panes](std::stop_token stop) {
        std::map<std::uint8_t, std::uint64_t> acked;
        while (!stop.stop_requested()) {
          for (auto id : panes) {
            const auto total = page.pty_output_total(id);
            if (total == acked[id]) continue;
            // An ack carries only the bytes since the last one: with 3000 acknowledged and 5000
            // received it sends 2000.
            page.send_text(Json{{"type", "ack"}, {"pane", id}, {"bytes", total - acked[id]}}.dump());
            acked[id] = total;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }) {}

std::size_t rss_kib(pid_t pid) { return status_kib(pid, "VmRSS"); }

TypingProbe type_while_flooding(BridgeClient& page, std::uint8_t typist, pid_t backend, std::chrono::seconds duration) {
  using Clock = std::chrono::steady_clock;
  TypingProbe probe;
  const auto end = Clock::now() + duration;
  for (int n = 0; Clock::now() < end; ++n) {
    const auto typed = Clock::now();
    const auto word = "tick" + std::to_string(n);
    // The quotes keep the typed line's echo from holding the word.
    auto sent = page.call("pty_write", {{"paneId", typist}, {"data", "echo tick''" + std::to_string(n) + "\r"}});
    EXPECT_TRUE(sent && sent->ok);
    // The line end keeps tick1 from matching inside tick12. A failed wait doesn't stop the loop,
    // and its time still counts towards the slowest echo.
    EXPECT_TRUE(page.wait_output(typist, word + "\r\n", std::chrono::seconds(5))) << word;
    probe.slowest = std::max(probe.slowest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - typed));
    probe.peak_rss_kib = std::max(probe.peak_rss_kib, rss_kib(backend));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a typist's pace, not a wait for a result
  }
  return probe;
}

}  // namespace bq::test
