// The scp route's fill of a file written over, on a disk that writes slowly: a loop device mounted
// with synchronous writes, throttled by the blkio cgroup this test and its sshd run in. A fill that
// takes longer than the step's silence limit (shortened here through its test seam, so that a few
// MiB show what 150 MiB show at the real limit) runs to its end while it reports its blocks, as
// `scp` does; a fill that stops (the disk all but stalls) is ended, keeps its whole staged copy and
// says where it is, and the next connection finishes the fill from that copy.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/spawn.hpp"
#include "support/eventually.hpp"
#include "support/filer_scratch.hpp"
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

bool write_text(const fs::path& p, const std::string& text) {
  std::ofstream out(p);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

std::string run_out(const std::vector<std::string>& argv) {
  auto r = platform::run_capture(argv, {.time_limit = 60s});
  if (!r || !r->ok()) return {};
  auto out = r->out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The slow disk, made before the sshd (whose sessions inherit this process's cgroup).
class ThrottledDisk {
public:
  ThrottledDisk() {
    setenv("BRISQUEL_TEST_FILL_SILENCE_MS", kSilenceMs, 1);
    if (::geteuid() != 0) {
      why_ = "a loop device, a mount and a cgroup need root";
      return;
    }
    if (!fs::exists(kBlkio / "blkio.throttle.write_bps_device")) {
      why_ = "this kernel offers no blkio write throttle (cgroup v1 blkio.throttle.write_bps_device)";
      return;
    }
    image_ = fs::temp_directory_path() / fmt::format("bq-slow-{}.img", ::getpid());
    std::ofstream(image_).close();
    fs::resize_file(image_, 96u << 20);
    loop_ = run_out({"losetup", "-f", "--show", image_.string()});
    // From here on a root account on a kernel with the throttle has all the test needs: a failure
    // is the test's, never a skip that would pass unseen.
    required_ = true;
    if (loop_.empty()) {
      why_ = "no loop device";
      return;
    }
    const auto mm = run_out({"lsblk", "-dno", "MAJ:MIN", loop_});
    // Outside the test's private TMPDIR: the sshd's login must reach it.
    mount_ = fmt::format("/tmp/bq-slow-{}", ::getpid());
    fs::create_directories(mount_);
    if (run_out({"sh", "-c", "mkfs.ext4 -q " + loop_ + " && echo made"}) != "made" ||
        ::mount(loop_.c_str(), mount_.c_str(), "ext4", MS_SYNCHRONOUS, nullptr) != 0) {
      why_ = "the loop device could not be formatted and mounted";
      return;
    }
    mounted_ = true;
    device_ = mm;
    group_ = kBlkio / fmt::format("bq-slow-{}", ::getpid());
    fs::create_directories(group_);
    if (!set_rate(kRate) || !write_text(group_ / "cgroup.procs", std::to_string(::getpid()))) {
      why_ = "the blkio cgroup could not take this test";
      return;
    }
    ready_ = true;
  }
  ~ThrottledDisk() {
    unsetenv("BRISQUEL_TEST_FILL_SILENCE_MS");
    if (!group_.empty()) {
      write_text(kBlkio / "cgroup.procs", std::to_string(::getpid()));
      std::error_code ec;
      fs::remove(group_, ec);
    }
    if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
    if (!loop_.empty()) (void)platform::run_capture({"losetup", "-d", loop_}, {.time_limit = 30s});
    std::error_code ec;
    if (!mount_.empty()) fs::remove(mount_, ec);
    if (!image_.empty()) fs::remove(image_, ec);
  }
  bool set_rate(std::uint64_t bytes_per_second) {
    return write_text(group_ / "blkio.throttle.write_bps_device", fmt::format("{} {}", device_, bytes_per_second));
  }
  bool ready() const { return ready_; }
  // The disk should have been made here, and was not.
  bool broken() const { return required_ && !ready_; }
  const std::string& why_not() const { return why_; }
  const fs::path& path() const { return mount_; }

private:
  inline static const fs::path kBlkio = "/sys/fs/cgroup/blkio";
  fs::path image_, mount_, group_;
  std::string loop_, device_, why_;
  bool mounted_ = false, ready_ = false, required_ = false;
};

class SlowFill : public ThrottledDisk, public FilerRoutesTest {
protected:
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
