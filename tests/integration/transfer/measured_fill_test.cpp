// An upload over a file that is there, on both SFTP routes, against a test server behind a real sshd
// that sends sizes sparingly or wrongly (SFTP version 3 lets it leave them out) or whose file grows
// after it was looked at. Whatever the sizes said, the file ends as exactly the new content, as
// OpenSSH's `sftp put` leaves it; the same server answering honestly is the control.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/served_peer.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Case {
  const char* answer;     // the server's way with sizes (fake_sftp_subsystem "sizes")
  std::size_t old_bytes;  // the file there before
};

const Case kCases[] = {
    {"honest", 500'000},    {"honest", 200'000},     {"stat-none", 500'000}, {"stat-ten", 500'000},
    {"stat-zero", 500'000}, {"grow", 200'000},       {"fstat-none", 500'000}, {"fstat-none", 200'000},
};

struct RemoveAfter {
  fs::path path;
  ~RemoveAfter() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

TEST(MeasuredFill, AFileWrittenOverIsExactlyTheNewOneWhateverTheSizesSaid) {
  int runs = 0;
  const std::string fresh = random_bytes(300'000, 29);
  TempDir local;
  const auto source = local.path() / "new.bin";
  std::ofstream(source, std::ios::binary) << fresh;
  for (const char* backend : {"builtin", "sftp"}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(fmt::format("{}: {} over {} bytes", backend, c.answer, c.old_bytes));
      // Written by the server as its login user, in that user's home (the server's working folder).
      const auto mirror_name = fmt::format("bq-mirror-{}-{}", ::getpid(), ++runs);
      ServedPeer peer({.sftp_subsystem = fmt::format("{}/tests/fake_sftp_subsystem sizes {} {} {}", BQ_BINARY_DIR, c.answer,
                                                     c.old_bytes, mirror_name)},
                      backend);
      const auto mirror = peer.sshd().user_home() / mirror_name;
      const RemoveAfter gone(mirror);
      auto r = peer.call("filer_upload_file", {{"localPath", source.string()}, {"remotePath", "/dst/t.bin"}}, 120s);
      ASSERT_TRUE(r.has_value()) << "no answer";
      EXPECT_TRUE(r->ok) << r->value.dump();
      const auto written = mirror / "dst" / "t.bin";
      ASSERT_TRUE(fs::exists(written)) << "the file was never written";
      const auto got = read_file(written);
      EXPECT_EQ(got.size(), fresh.size());
      EXPECT_TRUE(got == fresh) << "the file is not the new content";
    }
  }
}

}  // namespace
}  // namespace bq::test
