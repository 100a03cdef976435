// Moves onto another filesystem, a small tmpfs, on every route against a test sshd: such a move would
// be a copy and then a delete, and a copy that runs out of room used to leave the old file cut short
// on the SSH and WSL routes. Every route now refuses it as a rename does, the built-in one with the
// reason that the server's plain failure leaves out, and each case is read back
// from both disks: the old entries whole, the source whole, nothing new on the small disk.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/filer_scratch.hpp"
#include "support/small_tmpfs.hpp"
#include "support/test_files.hpp"
#include "support/transfer_trees.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::size_t kDiskBytes = 128 * 1024;

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// tree_of with each file's content as its size and a digest, so a failure shows what changed and
// not a few hundred kilobytes of noise.
std::map<std::string, std::string> summary_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& [path, content] : tree_of(root))
    out[path] = fmt::format("{} bytes {:016x}", content.size(), std::hash<std::string>{}(content));
  return out;
}

// A pane's route and the backend it runs with; the SSH pane moves through a shell on both of its
// non-built-in backends.
struct MoveRoute {
  const char* route;
  const char* backend;
  const char* says;  // in the refusal
};
const MoveRoute kRoutes[] = {
    {"local", "scp", "Invalid cross-device link"},
    {"wsl", "scp", "Refusing to move to another filesystem"},
    {"ssh", "scp", "Refusing to move to another filesystem"},
    {"ssh", "sftp", "Refusing to move to another filesystem"},
    {"builtin", "builtin", "Refusing to move to another filesystem"},
};

struct Case {
  const char* name;
  std::function<void(const fs::path& src, const fs::path& disk)> prepare;
  std::vector<std::string> sources;  // names in the source folder, moved in this order
};

const Case kCases[] = {
    {"a 300 KB file onto an old 52 KB one",
     [](const fs::path& src, const fs::path& disk) {
       write_file(src / "big.bin", random_bytes(300 * 1000, 3));
       write_file(disk / "big.bin", random_bytes(52 * 1000, 4));
     },
     {"big.bin"}},
    {"a new folder whose second file does not fit",
     [](const fs::path& src, const fs::path&) {
       write_file(src / "set" / "a.txt", "small");
       write_file(src / "set" / "b.bin", random_bytes(300 * 1000, 5));
     },
     {"set"}},
    {"a file that would fit, onto an old one",
     [](const fs::path& src, const fs::path& disk) {
       write_file(src / "note.txt", "the new note");
       write_file(disk / "note.txt", "the old note");
     },
     {"note.txt"}},
};

class MoveFullDisk : public FilerRoutesTest {};

TEST_F(MoveFullDisk, AMoveToAnotherFilesystemIsRefusedAndKeepsBothSides) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const auto& [route, backend, says] : kRoutes) {
      SCOPED_TRACE(fmt::format("{} {}", route, backend));
      set_backend(*page_, backend);
      const FullDiskScratch scratch(next_scratch(), kDiskBytes, c.prepare);
      ASSERT_TRUE(scratch.mounted()) << scratch.why_not();
      const auto disk_before = summary_of(scratch.disk());
      const auto src_before = summary_of(scratch.src());

      Json paths = Json::array();
      for (const auto& n : c.sources) paths.push_back((scratch.src() / n).string());
      auto r = page_->call("filer_move_items", pane_args(route, {{"srcPaths", paths}, {"destDir", scratch.disk().string()}}), 60s);
      ASSERT_TRUE(r.has_value());
      ASSERT_FALSE(r->ok) << "the move would be a copy";
      const auto text = r->value.get<std::string>();
      EXPECT_NE(text.find(says), std::string::npos) << text;

      EXPECT_EQ(summary_of(scratch.disk()), disk_before) << "the small disk is as it was";
      EXPECT_EQ(summary_of(scratch.src()), src_before) << "the source is whole";
    }
  }
}

// A folder of programs that the server's test user can reach, made before the sshd that puts it
// first on the sessions' PATH.
fs::path shared_bin() {
  std::string bin = "/tmp/bq-bin-XXXXXX";
  if (::mkdtemp(bin.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  ::chmod(bin.c_str(), 0755);
  return bin;
}

// A host whose PATH finds busybox `stat` first.
class MoveBusyboxStat : public FilerRoutesTest {
protected:
  MoveBusyboxStat() : MoveBusyboxStat(shared_bin()) {}
  ~MoveBusyboxStat() override {
    std::error_code ec;
    fs::remove_all(bin_, ec);
  }

private:
  explicit MoveBusyboxStat(fs::path bin)
      : FilerRoutesTest({.config_lines = {"SetEnv PATH=" + bin.string() + ":/usr/bin:/bin"}}), bin_(std::move(bin)) {
    fs::create_symlink("/bin/busybox", bin_ / "stat");
  }
  fs::path bin_;
};

// Busybox's `stat -c` tells the devices apart: a move of a file that would fit, which `mv` would
// carry across as a copy, is still refused.
TEST_F(MoveBusyboxStat, AMoveToAnotherFilesystemIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  if (!fs::exists("/bin/busybox")) GTEST_SKIP() << "no busybox here";
  const auto& fits = kCases[2];
  const FullDiskScratch scratch(next_scratch(), kDiskBytes, fits.prepare);
  ASSERT_TRUE(scratch.mounted()) << scratch.why_not();
  const auto disk_before = summary_of(scratch.disk());
  const auto src_before = summary_of(scratch.src());
  Json paths = Json::array();
  for (const auto& n : fits.sources) paths.push_back((scratch.src() / n).string());
  auto r = page_->call("filer_move_items", pane_args("ssh", {{"srcPaths", paths}, {"destDir", scratch.disk().string()}}), 60s);
  ASSERT_TRUE(r.has_value());
  ASSERT_FALSE(r->ok) << "the move would be a copy";
  const auto text = r->value.get<std::string>();
  EXPECT_NE(text.find("Refusing to move to another filesystem"), std::string::npos) << text;
  EXPECT_EQ(summary_of(scratch.disk()), disk_before) << "the small disk is as it was";
  EXPECT_EQ(summary_of(scratch.src()), src_before) << "the source is whole";
}

}  // namespace
}  // namespace bq::test
