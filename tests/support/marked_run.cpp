/*
 * Brackets a typed command with two echoed markers and cuts its output from the pane's text.
 */
#include "support/marked_run.hpp"

#include <gtest/gtest.h>

namespace bq::test {

std::string run_marked(BridgeClient& page, std::uint8_t pane_id, const std::string& command) {
  // A new number per call keeps markers of earlier runs, still in the pane's output, from
  // matching.
  static int serial = 0;
  const std::string tag = "M" + std::to_string(++serial);
  // The quotes keep the typed command's echo from looking like the markers.
  auto typed = page.call("pty_write", {{"paneId", pane_id}, {"data", "echo " + tag + "''B; " + command + "; echo " + tag + "''E\r"}});
  EXPECT_TRUE(typed && typed->ok);
  EXPECT_TRUE(page.wait_output(pane_id, tag + "E\r\n", std::chrono::seconds(10))) << page.pty_output(pane_id);
  const auto out = page.pty_output(pane_id);
  const auto b = out.rfind(tag + "B\r\n");
  const auto e = out.rfind(tag + "E\r\n");
  if (b == std::string::npos || e == std::string::npos || e < b) return {};
  // The 3 is the B, carriage return and line feed after the tag: with M1 found at 40, the output
  // starts at 45.
  return out.substr(b + tag.size() + 3, e - b - tag.size() - 3);
}

}  // namespace bq::test
