#pragma once
// A disk whose writes reach the device at a bounded rate, for as long as the object lives: an ext4
// file system on a loop device over a scratch file, mounted on a fresh folder, with the kernel's
// block throttle on the device's writes (cgroup v1 blkio, set for every process). Writes fill the
// page cache at once; a sync then takes as long as the device needs for them, as on a slow disk.
// Needs root, losetup, mkfs.ext4 and the blkio controller (as here and in CI); `ready()` is false
// otherwise and the test skips. Mounted `synchronous`, every write waits for the device.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace bq::test {

class SlowDisk {
public:
  // A `mib` MiB disk under `dir` (made when missing), its root owned by `uid`:`gid`, written to the
  // device at `bytes_per_second`.
  SlowDisk(const std::filesystem::path& dir, std::size_t mib, std::size_t bytes_per_second, uid_t uid, gid_t gid,
           bool synchronous = false);
  ~SlowDisk();  // lifts the throttle, unmounts (lazily), frees the loop device and removes the folder
  SlowDisk(const SlowDisk&) = delete;
  SlowDisk& operator=(const SlowDisk&) = delete;

  bool ready() const { return ready_; }
  // Root on a kernel with the throttle has all a slow disk needs: one not made there is the test's
  // failure, never a skip that would pass unseen.
  bool broken() const { return required_ && !ready_; }
  const std::string& why_not() const { return why_not_; }
  // Changes how fast writes reach the device (0 lifts the throttle).
  bool set_rate(std::size_t bytes_per_second);
  // Where the file system is mounted.
  const std::filesystem::path& path() const { return mount_; }

private:
  std::filesystem::path dir_, image_, mount_;
  std::string loop_;    // "/dev/loopN"
  std::string device_;  // its "major:minor"
  bool mounted_ = false, throttled_ = false, ready_ = false, required_ = false;
  std::string why_not_;
};

}  // namespace bq::test
