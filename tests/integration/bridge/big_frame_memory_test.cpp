// A page's message of tens of megabytes costs the program a small multiple of its size: a tree of
// millions of tiny values is refused past its bound, under the call's id, so a memory limit that such
// a message once ran into (and ended the program on) leaves every page answered. A line of tens of
// megabytes for the log is cut to a line of bounded length.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/bridge_client.hpp"
#include "support/process_probe.hpp"
#include "support/served_app.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kBigId = 9'000'094;  // far from the ids the client draws itself
constexpr std::size_t kFrameBytes = std::size_t{63} << 20;
// What `ulimit -v 1500000` allows.
constexpr std::size_t kAddressSpace = std::size_t{1'500'000} << 10;

// {"id":…,"cmd":"get_platform","args":{"a":[{},{},…]}} of `bytes` bytes: each value, three bytes of
// text, takes some sixteen times as much in a tree.
std::string empty_objects_call(std::size_t bytes) {
  std::string text = fmt::format(R"({{"id":{},"cmd":"get_platform","args":{{"a":[)", kBigId);
  text.reserve(bytes + 8);
  while (text.size() + 8 < bytes) text += "{},";
  return text + "{}]}}";
}

// Sends the frame on each page at once; each gets its call refused under its id and answers after.
void each_is_refused_and_answers_after(std::vector<std::unique_ptr<BridgeClient>>& pages, const std::string& frame) {
  std::vector<std::thread> senders;
  for (auto& page : pages) senders.emplace_back([&page, &frame] { page->send_text(frame); });
  for (auto& s : senders) s.join();
  for (auto& page : pages) {
    const auto reply = page->wait_reply(kBigId, 120s);
    ASSERT_TRUE(reply) << "the big call went unanswered";
    EXPECT_FALSE(reply->ok);
    EXPECT_NE(reply->value.dump().find("more than 1000000 values"), std::string::npos) << reply->value.dump();
    const auto after = page->call("get_platform");
    ASSERT_TRUE(after && after->ok) << "the page's next call went unanswered";
  }
}

TEST(BigFrame, MillionsOfTinyValuesUnderAMemoryLimitAreRefusedAndEveryPageIsAnswered) {
  // Few malloc arenas: each reserves 64 MB of address space, and how many threads contend decides how
  // many glibc makes, which would tie the limit's reach to timing rather than to the frame.
  ServedApp app({.env = {{"MALLOC_ARENA_MAX", "2"}}, .address_space_bytes = kAddressSpace});
  const std::string frame = empty_objects_call(kFrameBytes);
  struct Round {
    const char* name;
    int pages;
  };
  for (const Round round : {Round{"one page", 1}, Round{"four pages at once", 4}}) {
    SCOPED_TRACE(round.name);
    const std::size_t before_kib = status_kib(app.pid(), "VmHWM");
    std::vector<std::unique_ptr<BridgeClient>> pages;
    for (int i = 0; i < round.pages; ++i) {
      pages.push_back(std::make_unique<BridgeClient>(app.port(), app.token()));
      ASSERT_TRUE(pages.back()->ready());
    }
    each_is_refused_and_answers_after(pages, frame);
    // A page that comes later is let in and answered: the program lives on.
    BridgeClient later(app.port(), app.token());
    ASSERT_TRUE(later.ready());
    const auto answer = later.call("get_platform");
    ASSERT_TRUE(answer && answer->ok);
    EXPECT_EQ(answer->value, "linux");
    ASSERT_EQ(app.wait_exit(0ms), -1) << app.stderr_text().substr(0, 2000);
    // Each frame is held while it is read, in a buffer that grew to it, and the tree beside it stays
    // near the frame's size: some three frames at the peak. Once a tree of twenty-five times the
    // frame was built.
    const std::size_t grown = (status_kib(app.pid(), "VmHWM") - before_kib) << 10;
    EXPECT_LT(grown, 4 * kFrameBytes * static_cast<std::size_t>(round.pages))
        << "the peak grew by " << (grown >> 20) << " MiB";
  }
}

TEST(BigFrame, ALogLineOfSixtyMegabytesIsCutToABoundedLine) {
  ServedApp app;
  BridgeClient page(app.port(), app.token());
  ASSERT_TRUE(page.ready());
  std::string line = "start-of-line ";
  line.resize(std::size_t{60} << 20, 'x');
  const auto logged = page.call("log_message", {{"msg", line}}, 60s);
  ASSERT_TRUE(logged && logged->ok);
  const std::string err = app.stderr_text();
  const auto at = err.find("[frontend] start-of-line ");
  ASSERT_NE(at, std::string::npos);
  const auto end = err.find('\n', at);
  ASSERT_NE(end, std::string::npos);
  const std::string written = err.substr(at, end - at);
  EXPECT_LT(written.size(), std::size_t{64} << 10);
  EXPECT_NE(written.find(fmt::format("[{} more bytes not logged]", line.size() - (16 << 10))), std::string::npos)
      << written.substr(written.size() > 200 ? written.size() - 200 : 0);
  EXPECT_LT(err.size(), std::size_t{1} << 20);
}

}  // namespace
}  // namespace bq::test
