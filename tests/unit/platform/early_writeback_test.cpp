#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <algorithm>
#include <vector>

#include <linux/magic.h>

#include <gtest/gtest.h>

#include "platform/early_writeback.hpp"
#include "platform/unique_fd.hpp"
#include "support/returns_within.hpp"
#include "support/test_env.hpp"

namespace bq::platform {
namespace {

// The kernel's page-cache counts of a stretch of a file (cachestat(2), Linux 6.5; this system's
// headers predate it).
struct CacheCounts {
  std::uint64_t cached = 0, dirty = 0, writeback = 0, evicted = 0, recently_evicted = 0;
};

std::optional<CacheCounts> cache_counts(int fd, std::uint64_t offset, std::uint64_t length) {
  constexpr long kCachestat = 451;
  struct {
    std::uint64_t offset, length;
  } range{offset, length};
  CacheCounts counts;
  if (::syscall(kCachestat, fd, &range, &counts, 0) != 0) return std::nullopt;
  return counts;
}

constexpr std::uint64_t kPage = 4096;

void write_bytes(int fd, std::uint64_t count) {
  const std::vector<char> block(1 << 20, 'x');
  for (std::uint64_t done = 0; done < count;) {
    const auto n = ::write(fd, block.data(), std::min<std::uint64_t>(block.size(), count - done));
    ASSERT_GT(n, 0);
    done += static_cast<std::uint64_t>(n);
  }
}

TEST(EarlyWriteback, WrittenStepsStartForTheDiskAtOnce) {
  test::TempDir dir;
  struct statfs fs {};
  ASSERT_EQ(::statfs(dir.path().c_str(), &fs), 0);
  if (fs.f_type == TMPFS_MAGIC) GTEST_SKIP() << "a file in memory has no disk to write to";
  UniqueFd fd(::open((dir.path() / "f").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  if (!cache_counts(fd.get(), 0, 0)) GTEST_SKIP() << "the kernel cannot count a file's dirty pages (cachestat)";

  const std::uint64_t step = EarlyWriteback::kStep;
  EarlyWriteback writeback(fd.get());
  write_bytes(fd.get(), 2 * step);
  writeback.written_up_to(2 * step);
  // Two full steps, asked in one request: every page of them is on its way to the disk or there.
  const auto counts = cache_counts(fd.get(), 0, 2 * step);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->dirty, 0u) << counts->writeback << " pages under write-back";
}

// The syncing thread is asked again and again while the file grows, and its owner goes with a sync
// asked and perhaps one under way: the owner's end waits for that sync only, then the thread is gone.
TEST(EarlyWriteback, SyncsAskedAsTheFileGrowsEndWithTheOwner) {
  test::TempDir dir;
  UniqueFd fd(::open((dir.path() / "f").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  auto writeback = std::make_unique<EarlyWriteback>(fd.get());
  const std::uint64_t step = EarlyWriteback::kStep;
  for (std::uint64_t end = step; end <= 2 * EarlyWriteback::kSyncStep; end += step) {
    write_bytes(fd.get(), step);
    writeback->written_up_to(end);
  }
  EXPECT_TRUE(test::returns_within(std::chrono::seconds(60), [&] { writeback.reset(); }, [] {}));
  struct stat st {};
  ASSERT_EQ(::fstat(fd.get(), &st), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), 2 * EarlyWriteback::kSyncStep);
}

}  // namespace
}  // namespace bq::platform
