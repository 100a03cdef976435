#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <span>
#include <thread>
#include <vector>

#include "connection_backend/builtin/in_process_stream.hpp"

namespace bq::connection_backend {
namespace {

using namespace std::chrono_literals;

std::vector<std::byte> pattern(std::size_t size) {
  std::vector<std::byte> bytes(size);
  std::uint32_t x = 12345;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::byte>(x >> 24);
  }
  return bytes;
}

// The worker's sleep: until the stream signals what it waited for.
void wait_for_signal(InProcessStream& stream) {
  pollfd p{stream.worker_fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, -1), 1);
  stream.clear_worker_signal();
}

// Sizes that do not divide the ring, so pieces straddle its end.
constexpr std::size_t kOdd[] = {1, 7, 4093, 65536, 131071, 300000};

TEST(InProcessStream, BytesToTheUserArriveWholeAndInOrderAcrossTheRingsEndNeverMoreThanItHolds) {
  auto stream = InProcessStream::make();
  ASSERT_TRUE(stream);
  const auto sent = pattern(6 * InProcessStream::kRingBytes + 12345);
  std::thread worker([&] {
    std::size_t at = 0, turn = 0;
    while (at < sent.size()) {
      const auto room = stream->down_room();
      if (room.empty()) {
        ASSERT_TRUE(stream->announce(0));
        wait_for_signal(*stream);
        continue;
      }
      const std::size_t n = std::min({room.size(), sent.size() - at, kOdd[turn++ % std::size(kOdd)]});
      std::copy_n(sent.begin() + static_cast<std::ptrdiff_t>(at), n, room.begin());
      stream->down_commit(n);
      at += n;
      stream->announce(turn % 3 == 0 ? 0 : InProcessStream::kRingBytes / 2);
    }
    stream->end_down();
  });
  std::vector<std::byte> got, buffer(200000);
  for (std::size_t turn = 0;; ++turn) {
    const auto n = stream->read_some(std::span(buffer).first(kOdd[turn % std::size(kOdd)] % buffer.size() + 1));
    ASSERT_TRUE(n) << n.error();
    if (*n == 0) break;
    got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  worker.join();
  EXPECT_EQ(got, sent);
}

// The writer finds room by looking again while the worker keeps taking bytes, and is woken by the
// worker once the worker stayed away longer than that.
TEST(InProcessStream, BytesFromTheUserReachTheWorkerWholeAndAWriterWaitsForRoom) {
  auto stream = InProcessStream::make();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->writable_now(), InProcessStream::kUpRingBytes);
  const auto sent = pattern(3 * InProcessStream::kUpRingBytes + 777);
  std::thread user([&] {
    for (std::size_t at = 0, turn = 0; at < sent.size(); ++turn) {
      const std::size_t n = std::min(sent.size() - at, kOdd[turn % std::size(kOdd)] * 3);
      ASSERT_TRUE(stream->write_all(std::span(sent).subspan(at, n), 60s));
      at += n;
    }
  });
  std::vector<std::byte> got;
  bool paused = false;
  for (std::size_t turn = 0; got.size() < sent.size(); ++turn) {
    if (!paused && got.size() >= InProcessStream::kUpRingBytes) {
      paused = true;
      while (stream->writable_now() != 0) std::this_thread::yield();  // the writer filled the ring
      std::this_thread::sleep_for(20ms);  // longer than the writer looks again by itself
      EXPECT_EQ(stream->writable_now(), 0u);  // bounded: no more was taken meanwhile
    }
    const auto bytes = stream->up_bytes();
    if (bytes.empty()) {
      wait_for_signal(*stream);
      continue;
    }
    const std::size_t n = std::min(bytes.size(), kOdd[turn % std::size(kOdd)]);
    got.insert(got.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    stream->up_consume(n);
  }
  user.join();
  EXPECT_EQ(got, sent);
}

// A writer that waits for room with no limit (the connection judges the peer) still ends at its stop,
// and says whether any of its bytes went: none, when the ring was full from the start.
TEST(InProcessStream, AStopEndsAWriterThatWaitsForRoomWithoutALimit) {
  auto stream = InProcessStream::make();
  ASSERT_TRUE(stream);
  const auto fill = pattern(InProcessStream::kUpRingBytes);
  for (const std::size_t before : {std::size_t{0}, std::size_t{1000}}) {
    SCOPED_TRACE(before);
    // `before` bytes of room: the next write fills them, then waits.
    ASSERT_TRUE(stream->write_all(std::span(fill).first(InProcessStream::kUpRingBytes - before), 60s));
    std::atomic<bool> stop = false;
    auto writer = std::async(std::launch::async, [&] {
      return stream->write_all(std::span(fill).first(before + 5000), std::chrono::milliseconds::max(), &stop);
    });
    EXPECT_EQ(writer.wait_for(100ms), std::future_status::timeout);  // waits: no limit ends it
    stop = true;
    const auto written = writer.get();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), before == 0 ? InProcessStream::kStoppedBefore : InProcessStream::kStoppedPartWay);
    EXPECT_EQ(stream->writable_now(), 0u);
    for (auto bytes = stream->up_bytes(); !bytes.empty(); bytes = stream->up_bytes()) stream->up_consume(bytes.size());
  }
}

TEST(InProcessStream, AFullRingSignalsTheWorkerOnceTheUserReads) {
  auto stream = InProcessStream::make();
  ASSERT_TRUE(stream);
  std::size_t filled = 0;
  for (auto room = stream->down_room(); !room.empty(); room = stream->down_room()) {
    stream->down_commit(room.size());
    filled += room.size();
  }
  EXPECT_EQ(filled, InProcessStream::kRingBytes);  // bounded: no more is taken
  pollfd p{stream->worker_fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  std::vector<std::byte> buffer(1000);
  ASSERT_EQ(stream->read_some(buffer).value_or(0), buffer.size());
  EXPECT_EQ(::poll(&p, 1, -1), 1);
  EXPECT_EQ(stream->down_room().size(), buffer.size());
}

TEST(InProcessStream, EndsReachTheOtherSide) {
  {  // the relay goes: what it queued is still read, then the end; writes fail
    auto stream = InProcessStream::make();
    auto room = stream->down_room();
    room[0] = std::byte{42};
    stream->down_commit(1);
    stream->worker_gone();
    std::byte b[4];
    EXPECT_EQ(stream->read_some(b).value_or(99), 1u);
    EXPECT_EQ(b[0], std::byte{42});
    EXPECT_EQ(stream->read_some(b).value_or(99), 0u);
    const std::byte one[1]{};
    EXPECT_FALSE(stream->write_all(one, 60s));
  }
  {  // the user shuts down: a blocked read returns, the worker is signalled and sees it gone
    auto stream = InProcessStream::make();
    std::expected<std::size_t, std::string> read = 0;
    std::thread reader([&] {
      std::byte b[4];
      read = stream->read_some(b);
    });
    stream->shutdown();
    reader.join();
    EXPECT_FALSE(read);
    wait_for_signal(*stream);
    EXPECT_TRUE(stream->user_gone());
  }
  {  // nobody takes the user's bytes: the write gives up after its stall limit, naming the stall
    auto stream = InProcessStream::make();
    const std::vector<std::byte> more(InProcessStream::kUpRingBytes + 1);
    const auto written = stream->write_all(more, 10ms);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), InProcessStream::kStalled);
  }
}

}  // namespace
}  // namespace bq::connection_backend
