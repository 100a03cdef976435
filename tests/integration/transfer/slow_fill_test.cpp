// The scp route's fill of a file written over, on a disk that writes slowly: a loop device mounted
// with synchronous writes, its writes throttled by the kernel. A fill that takes longer than the
// step's silence limit (shortened here through its test seam, so that a few MiB show what 150 MiB
// show at the real limit) runs to its end while it reports its blocks, as `scp` does; a fill that stops (the disk all but stalls) is ended, keeps its whole staged copy and
// says where it is, and the next connection finishes the fill from that copy.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/eventually.hpp"
#include "support/filer_scratch.hpp"
#include "support/slow_disk.hpp"
#include "support/test_files.hpp"
#include "support/transfer_cases.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint64_t kRate = 2u << 20;  // bytes a second
// Each 4 MiB block of the fill takes 2 s at that rate (more with the journal's own writes): a
// quarter of the limit, so a busy machine does not make it look silent.
constexpr const char* kSilenceMs = "8000";

// The fill's silence limit, shortened for the app this test starts.
struct ShortSilence {
  ShortSilence() { setenv("BRISQUEL_TEST_FILL_SILENCE_MS", kSilenceMs, 1); }
  ~ShortSilence() { unsetenv("BRISQUEL_TEST_FILL_SILENCE_MS"); }
};

class SlowFill : public ShortSilence, public FilerRoutesTest {
protected:
  // Outside the test's private TMPDIR: the sshd's login must reach it.
  SlowDisk disk_{fmt::format("/tmp/bq-slow-{}", ::getpid()), 96, kRate, 0, 0, true};
  bool ready() const { return disk_.ready(); }
  bool broken() const { return disk_.broken(); }
  const std::string& why_not() const { return disk_.why_not(); }
  const fs::path& path() const { return disk_.path(); }
  bool set_rate(std::size_t bytes_per_second) { return disk_.set_rate(bytes_per_second); }

  // A folder of the slow disk that the sshd's login owns, holding its file `name`.
  fs::path owned_file(const std::string& name, const std::string& content) {
    struct stat st {};
    ::stat(sshd_.work_dir().c_str(), &st);
    const auto dir = path() / "work";
    fs::create_directories(dir);
    write_mode_file(dir / name, content);
    chown_tree(dir, st.st_uid, st.st_gid);
    return dir / name;
  }
  std::optional<BridgeReply> upload(const std::string& body, const fs::path& to) {
    const auto local = root_.path() / ("new-" + to.filename().string());
    write_mode_file(local, body);
    return call("filer_upload_file", "ssh", {{"localPath", local.string()}, {"remotePath", to.string()}}, 300s);
  }
  // The stages beside `target` with what each holds.
  std::vector<fs::path> stages_beside(const fs::path& target) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(target.parent_path()))
      if (e.path().filename().string().starts_with(".brisquel-part-")) out.push_back(e.path());
    return out;
  }
};

TEST_F(SlowFill, AFillLongerThanTheSilenceLimitRunsToItsEndWhileItReports) {
  if (broken()) FAIL() << why_not();
  if (!ready()) GTEST_SKIP() << why_not();
  // 16 MiB over, 4 MiB grown: at least 10 s of writes at 2 MiB/s, past the 8 s limit.
  const auto target = owned_file("t.bin", std::string(16u << 20, 'o'));
  const auto body = random_bytes(20u << 20, 21);
  const auto r = upload(body, target);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->ok) << r->value.dump();
  EXPECT_TRUE(read_file(target) == body) << "the file is not the new one";
  EXPECT_TRUE(stages_beside(target).empty());
}

TEST_F(SlowFill, AFillThatStopsKeepsItsCopyAndTheNextConnectionFinishesIt) {
  if (broken()) FAIL() << why_not();
  if (!ready()) GTEST_SKIP() << why_not();
  const std::string old(8u << 20, 'o');
  const auto target = owned_file("t.bin", old);
  const auto body = random_bytes(8u << 20, 23);
  // Once the old bytes begin to change, the disk all but stops.
  std::jthread stall([&] {
    if (eventually([&] {
          std::ifstream in(target, std::ios::binary);
          std::string head(64, '\0');
          in.read(head.data(), 64);
          return head != old.substr(0, 64);
        }, 120s))
      set_rate(512);
  });
  const auto r = upload(body, target);
  stall.join();
  set_rate(kRate * 8);
  ASSERT_TRUE(r.has_value());
  ASSERT_FALSE(r->ok) << "the fill could not have finished";
  const auto text = r->value.get<std::string>();
  const auto stages = stages_beside(target);
  ASSERT_EQ(stages.size(), 1u) << text;
  const auto copy = stages[0] / "entry";
  EXPECT_NE(text.find(target.string() + ": the file was written over only in part; the whole new copy is at " + copy.string()),
            std::string::npos)
      << text;
  EXPECT_TRUE(read_file(copy) == body) << "the whole new copy is not there";

  // The next transfer over this route finishes the fill from the kept copy, then removes it.
  const auto other = owned_file("other.bin", "x");
  const auto next = upload("another file", other);
  ASSERT_TRUE(next.has_value());
  EXPECT_TRUE(next->ok) << next->value.dump();
  EXPECT_TRUE(read_file(target) == body) << "the fill was not finished";
  EXPECT_TRUE(stages_beside(target).empty());
}

}  // namespace
}  // namespace bq::test
