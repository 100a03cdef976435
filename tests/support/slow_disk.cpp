#include "support/slow_disk.hpp"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <vector>
#include <system_error>

#include <fmt/format.h>

#include "platform/spawn.hpp"

namespace bq::test {
namespace {

constexpr const char* kThrottle = "/sys/fs/cgroup/blkio/blkio.throttle.write_bps_device";

// The program's standard output without its last line end, or none when it failed.
std::optional<std::string> output_of(const std::vector<std::string>& argv) {
  auto run = platform::run_capture(argv);
  if (!run || !run->ok()) return std::nullopt;
  std::string out = run->out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

SlowDisk::SlowDisk(const std::filesystem::path& dir, std::size_t mib, std::size_t bytes_per_second, uid_t uid,
                   gid_t gid, bool synchronous)
    : dir_(dir), image_(dir / "disk.img"), mount_(dir / "mnt") {
  if (::geteuid() != 0) {
    why_not_ = "a slow disk needs root";
    return;
  }
  if (!std::filesystem::exists(kThrottle)) {
    why_not_ = fmt::format("no block throttle here ({})", kThrottle);
    return;
  }
  required_ = true;
  std::error_code ec;
  std::filesystem::create_directories(mount_, ec);
  if (ec) {
    why_not_ = fmt::format("cannot make {}: {}", mount_.string(), ec.message());
    return;
  }
  std::ofstream(image_, std::ios::binary).close();
  std::filesystem::resize_file(image_, mib << 20, ec);
  if (ec) {
    why_not_ = fmt::format("cannot make {}: {}", image_.string(), ec.message());
    return;
  }
  loop_ = output_of({"losetup", "-f", "--show", image_.string()}).value_or("");
  if (loop_.empty()) {
    why_not_ = "losetup failed";
    return;
  }
  struct stat st {};
  if (::stat(loop_.c_str(), &st) != 0) {
    why_not_ = "no " + loop_;
    return;
  }
  device_ = fmt::format("{}:{}", major(st.st_rdev), minor(st.st_rdev));
  if (!output_of({"mkfs.ext4", "-q", "-F", loop_})) {
    why_not_ = "mkfs.ext4 failed on " + loop_;
    return;
  }
  if (::mount(loop_.c_str(), mount_.c_str(), "ext4", MS_NOSUID | MS_NODEV | (synchronous ? MS_SYNCHRONOUS : 0), nullptr) != 0) {
    why_not_ = fmt::format("cannot mount {}: {}", loop_, std::error_code(errno, std::generic_category()).message());
    return;
  }
  mounted_ = true;
  if (::chown(mount_.c_str(), uid, gid) != 0 || !set_rate(bytes_per_second)) {
    why_not_ = "cannot throttle " + loop_;
    return;
  }
  throttled_ = true;
  ready_ = true;
}

bool SlowDisk::set_rate(std::size_t bytes_per_second) {
  std::ofstream rule(kThrottle);
  rule << device_ << " " << bytes_per_second << "\n";
  rule.flush();
  return static_cast<bool>(rule);
}

SlowDisk::~SlowDisk() {
  if (throttled_) (void)set_rate(0);
  if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
  if (!loop_.empty()) (void)platform::run_capture({"losetup", "-d", loop_});
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace bq::test
