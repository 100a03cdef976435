// A program killed while it writes over a remote file, on both SFTP routes against OpenSSH's server
// (its copy-data request denied, so the fill's bytes pass through the program and a kill can cut
// it): once the staged copy is whole, the next start's first connection finishes the fill from it,
// so the file ends as the whole new one; killed before that, the old file is whole and the partial
// copy is swept. Nothing is left beside the file either way.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/eventually.hpp"
#include "support/served_peer.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::size_t kBytes = 64 << 20;
constexpr std::size_t kHead = 1 << 16;

std::string head_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string out(kHead, '\0');
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out;
}

// The largest partial file beside `target`; 0 when there is none.
std::uintmax_t staged_bytes(const fs::path& target) {
  std::uintmax_t most = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(target.parent_path(), ec))
    if (e.path().filename().string().starts_with(".brisquel-part")) most = std::max(most, e.file_size(ec));
  return most;
}

bool any_partial(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(".brisquel")) return true;
  return false;
}

TEST(WrittenOverKill, AKillDuringTheFillIsFinishedAtTheNextConnectionAndOneBeforeKeepsTheOldFile) {
  const std::string old_bytes = random_bytes(kBytes, 41), new_bytes = random_bytes(kBytes, 43);
  TempDir local;
  const auto source = local.path() / "new.bin";
  std::ofstream(source, std::ios::binary) << new_bytes;
  std::ofstream(local.path() / "small.txt") << "small";
  for (const char* backend : {"builtin", "sftp"}) {
    for (const bool during_fill : {true, false}) {
      SCOPED_TRACE(fmt::format("{}, killed {}", backend, during_fill ? "during the fill" : "while staging"));
      ServedPeer peer({.sftp_subsystem = "/usr/lib/openssh/sftp-server -P copy-data"}, backend);
      const auto target = peer.sshd().work_dir() / "big.bin";
      std::ofstream(target, std::ios::binary) << old_bytes;
      struct stat owner {};
      ASSERT_EQ(::stat(peer.sshd().work_dir().c_str(), &owner), 0);
      ASSERT_EQ(::chown(target.c_str(), owner.st_uid, owner.st_gid), 0);
      const auto old_head = old_bytes.substr(0, kHead);
      (void)peer.start("filer_upload_file", {{"localPath", source.string()}, {"remotePath", target.string()}});
      // The moment: the file has begun to change, or the staged copy has begun but is far from whole.
      const bool reached = eventually(
          [&] { return during_fill ? head_of(target) != old_head : staged_bytes(target) >= (1u << 20); }, 120s);
      ASSERT_TRUE(reached) << "the upload never got there";
      peer.kill_and_restart();
      if (during_fill) RecordProperty(std::string(backend) + "_left_mixed", read_file(target) != new_bytes ? 1 : 0);
      else EXPECT_TRUE(head_of(target) == old_head) << "the old file changed before its new copy was whole";

      // The next connection: any transfer to the host.
      auto r = peer.call("filer_upload_file",
                         {{"localPath", (local.path() / "small.txt").string()},
                          {"remotePath", (peer.sshd().work_dir() / "small.txt").string()}},
                         120s);
      ASSERT_TRUE(r.has_value()) << "no answer";
      EXPECT_TRUE(r->ok) << r->value.dump();
      const auto now = read_file(target);
      EXPECT_EQ(now.size(), kBytes);
      EXPECT_TRUE(now == (during_fill ? new_bytes : old_bytes)) << "the file is neither whole version it should be";
      EXPECT_TRUE(eventually([&] { return !any_partial(target.parent_path()); }, 30s)) << "a staged copy was left";
    }
  }
}

}  // namespace
}  // namespace bq::test
