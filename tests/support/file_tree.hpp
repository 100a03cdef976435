#pragma once
// A directory tree's bytes for before/after comparisons, and a directory or file made immutable
// (so that even root cannot write it) for the lifetime of an object.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "support/scratch_ssh_home.hpp"

namespace bq::test {

// Every entry below `root` by relative path: a file's bytes, "<dir>" for a directory, "-> target"
// for a link. Names ending in ".bak" are left out when `skip_backups`.
inline std::map<std::string, std::string> file_tree(const std::filesystem::path& root, bool skip_backups = false) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto rel = fs::relative(it->path(), root).string();
    if (skip_backups && rel.ends_with(".bak")) continue;
    if (it->is_symlink()) tree[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) tree[rel] = "<dir>";
    else tree[rel] = slurp(it->path());
  }
  return tree;
}

// Sets the file system's immutable flag on `path` and clears it again. `ok()` is false (with the
// reason in `why()`) where the file system or the process cannot set it.
class Immutable {
public:
  explicit Immutable(std::filesystem::path path) : path_(std::move(path)) { ok_ = set(true); }
  ~Immutable() {
    if (ok_) set(false);
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

private:
  bool set(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      why_ = "cannot open " + path_.string();
      return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (!done) why_ = std::string("the immutable flag is not available here: ") + std::strerror(errno);
    ::close(fd);
    return done;
  }

  std::filesystem::path path_;
  bool ok_ = false;
  std::string why_;
};

}  // namespace bq::test
