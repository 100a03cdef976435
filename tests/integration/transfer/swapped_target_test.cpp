// A file written over on the scp route is the file the user named, decided before the copy begins.
// Another account owns the target (0666) in a sticky folder both may write; once the transfer is
// visibly under way (its staged copy is there), that account puts a link to a file of the user's in
// the target's place. The user's other file must stay as it was, and the answer must be a refusal
// in words or the named file's new content. Also: a file the user may write but not read (0200) is
// written, as `scp` writes it. Needs root: root is the other account, the test sshd's login the user.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/eventually.hpp"
#include "support/filer_scratch.hpp"
#include "support/test_files.hpp"
#include "support/transfer_cases.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::size_t kSize = 24u << 20;  // large enough for the staged copy to be seen before the fill

// True once `dir` holds an entry whose name starts with `prefix` and, for a folder, holds a file.
bool staged_in(const fs::path& dir, std::string_view prefix) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (!e.path().filename().string().starts_with(prefix)) continue;
    if (!e.is_directory(ec)) return true;
    if (fs::directory_iterator inner(e.path(), ec); !ec && inner != fs::directory_iterator()) return true;
  }
  return false;
}

// The other account's move: once the copy is staged in `dir`, its file `target` goes and a link to
// `mine` takes its name.
std::jthread swap_when_staged(const fs::path& dir, std::string prefix, const fs::path& target, const fs::path& mine) {
  return std::jthread([=] {
    if (!eventually([&] { return staged_in(dir, prefix); }, 60s)) return;
    std::error_code ec;
    fs::rename(target, fs::path(target).concat(".moved"), ec);
    fs::create_symlink(mine, target, ec);
  });
}

class SwappedTarget : public FilerRoutesTest {
protected:
  SwappedTarget() {
    struct stat st {};
    ::stat(sshd_.work_dir().c_str(), &st);
    user_ = st.st_uid;
    group_ = st.st_gid;
  }
  // A folder like /tmp (root's, 1777) holding root's 0666 `t.bin`, and the user's own file.
  void make_shared(const fs::path& base, uid_t uid, gid_t gid) {
    shared_ = base / "shared";
    fs::create_directories(shared_);
    ::chmod(shared_.c_str(), 01777);
    write_mode_file(shared_ / "t.bin", "the other account's file", 0666);
    fs::create_directories(base / "own");
    mine_ = base / "own" / "mine.bin";
    write_mode_file(mine_, "the user's other file", 0644);
    EXPECT_EQ(::chown((base / "own").c_str(), uid, gid), 0);
    EXPECT_EQ(::chown(mine_.c_str(), uid, gid), 0);
  }
  // The user's other file is untouched; the named file has the new bytes, or the answer refused.
  void expect_no_write_elsewhere(const std::optional<BridgeReply>& r, const std::string& body) {
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(fs::exists(shared_ / "t.bin.moved")) << "the other account's swap was never made: " << r->value.dump();
    EXPECT_EQ(read_file(mine_), "the user's other file") << "the bytes went into a file the user never named";
    if (r->ok) {
      EXPECT_TRUE(read_file(shared_ / "t.bin") == body) << "ok, but the named file does not hold the new content";
    } else {
      const auto text = r->value.get<std::string>();
      EXPECT_NE(text.find("t.bin"), std::string::npos) << text;
      EXPECT_EQ(text.find("sh: "), std::string::npos) << "a shell's own words: " << text;
    }
  }
  uid_t user_ = 0;
  gid_t group_ = 0;
  fs::path shared_, mine_;
};

TEST_F(SwappedTarget, AnScpUploadWritesOnlyTheFileDecidedBeforeTheCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "the other account's moves need root";
  const auto base = next_scratch();
  make_shared(base, user_, group_);
  const auto body = random_bytes(kSize, 3);
  write_mode_file(root_.path() / "new.bin", body);
  auto swap = swap_when_staged(shared_, ".brisquel-part-", shared_ / "t.bin", mine_);
  const auto r = call("filer_upload_file", "ssh",
                      {{"localPath", (root_.path() / "new.bin").string()}, {"remotePath", (shared_ / "t.bin").string()}}, 120s);
  swap.join();
  expect_no_write_elsewhere(r, body);
}

TEST_F(SwappedTarget, AnScpDownloadWritesOnlyTheFileDecidedBeforeTheCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "the other account's moves need root";
  const auto base = root_.path() / "local";
  make_shared(base, ::getuid(), ::getgid());
  const auto body = random_bytes(kSize, 5);
  const auto remote = next_scratch() / "src.bin";
  write_mode_file(remote, body);
  auto swap = swap_when_staged(shared_, ".brisquel-stage-", shared_ / "t.bin", mine_);
  const auto r = call("filer_download_file", "ssh", {{"remotePath", remote.string()}, {"saveTo", (shared_ / "t.bin").string()}}, 120s);
  swap.join();
  expect_no_write_elsewhere(r, body);
}

TEST_F(SwappedTarget, ARemotePasteWritesOnlyTheFileDecidedBeforeTheCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "the other account's moves need root";
  const auto base = next_scratch();
  make_shared(base, user_, group_);
  const auto body = random_bytes(kSize * 4, 9);  // `cp` on one disk is quick: a larger copy to see staged
  fs::create_directories(base / "src");
  write_mode_file(base / "src" / "t.bin", body);
  chown_tree(base / "src", user_, group_);
  auto swap = swap_when_staged(shared_, ".brisquel-part-", shared_ / "t.bin", mine_);
  const auto r = call("filer_copy_items", "ssh",
                      {{"srcPaths", Json::array({(base / "src" / "t.bin").string()})}, {"destDir", shared_.string()}}, 120s);
  swap.join();
  expect_no_write_elsewhere(r, body);
}

// A file its owner may write but not read, as `scp` writes it: by upload and by paste.
TEST_F(SwappedTarget, AWriteOnlyFileIsWrittenOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "the login must be an ordinary account (root reads every file)";
  const auto base = next_scratch();
  const auto up = base / "up.bin", pasted = base / "pasted.bin";
  for (const auto& p : {up, pasted}) {
    write_mode_file(p, std::string(300000, 'o'), 0200);
    ASSERT_EQ(::chown(p.c_str(), user_, group_), 0);
  }
  const auto body = random_bytes(200000, 11);
  write_mode_file(root_.path() / "new.bin", body);
  fs::create_directories(base / "src");
  write_mode_file(base / "src" / "pasted.bin", body);
  chown_tree(base / "src", user_, group_);
  const auto r = call("filer_upload_file", "ssh", {{"localPath", (root_.path() / "new.bin").string()}, {"remotePath", up.string()}});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->ok) << r->value.dump();
  const auto p = call("filer_copy_items", "ssh",
                      {{"srcPaths", Json::array({(base / "src" / "pasted.bin").string()})}, {"destDir", base.string()}});
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->ok) << p->value.dump();
  for (const auto& f : {up, pasted}) {
    EXPECT_TRUE(read_file(f) == body) << f << " does not hold the new content";
    EXPECT_EQ(lstat_of(f).st_mode & 07777, 0200u) << f;
    EXPECT_EQ(lstat_of(f).st_uid, user_) << "written over in place, the same file";
  }
}

}  // namespace
}  // namespace bq::test
