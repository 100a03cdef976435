// What the `scp` backend answers when scp's word and the copy disagree. A fake `scp` on PATH stands
// between the program and a real test sshd (whose files are this machine's): it exits 0 having
// copied a short file, exits 0 having copied nothing, or fails. Only a whole copy is a success; the
// others fail with the reason, and the file that was at the target before stays as it was.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/filer_scratch.hpp"
#include "support/served_app.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The fake: its behaviour is the word in `mode`; the host part of an operand is this machine.
std::string fake_scp(const fs::path& mode) {
  return "#!/bin/sh\n"
         "mode=$(cat '" + mode.string() + "')\n"
         "recursive=\n"
         "while [ \"$1\" != -- ]; do case $1 in -r*) recursive=1;; esac; shift; done; shift\n"
         "src=${1#web:} dst=${2#web:}\n"
         "[ -d \"$dst\" ] && dst=\"$dst/$(basename \"$src\")\"\n"
         "case $mode in\n"
         "  whole) cp -r \"$src\" \"$dst\" ;;\n"
         "  short) if [ -d \"$src\" ]; then cp -r \"$src\" \"$dst\"; f=$(find \"$dst\" -name b.txt);\n"
         "         head -c 3 \"$f\" > \"$f.cut\" && mv \"$f.cut\" \"$f\"; else head -c 10 \"$src\" > \"$dst\"; fi ;;\n"
         "  missing) ;;\n"
         // A log being written: it grows after its size was taken and before it is read.
         "  grow) printf 'more lines\\n' >> \"$src\"; cp -r \"$src\" \"$dst\" ;;\n"
         "  fail) echo 'lost connection' >&2; exit 1 ;;\n"
         "esac\n"
         // What a real scp writes belongs to the login user, who then places it.
         "[ -e \"$dst\" ] && chown -R --reference=\"$(dirname \"$dst\")\" \"$dst\"\n"
         "exit 0\n";
}

class ScpOutcomes : public testing::Test {
protected:
  ScpOutcomes() {
    sshd_.write_client_home(home_, "web");
    fs::create_directories(bin_);
    std::ofstream(bin_ / "scp") << fake_scp(mode_);
    ::chmod((bin_ / "scp").c_str(), 0755);
  }
  void set_mode(const char* mode) { std::ofstream(mode_, std::ios::trunc) << mode; }
  // The remote files are the ssh user's, as that user's own uploads would be.
  void own_remote() {
    struct stat st {};
    ::stat(sshd_.work_dir().c_str(), &st);
    chown_tree(sshd_.work_dir(), st.st_uid, st.st_gid);
  }
  std::string failure(const std::string& cmd, Json own) {
    auto r = page_->call(cmd, pane_args("ssh", std::move(own)), 120s);
    if (!r) return "(no answer)";
    EXPECT_FALSE(r->ok) << cmd << " answered ok";
    return r->value.is_string() ? r->value.get<std::string>() : r->value.dump();
  }

  TempDir root_;
  fs::path home_ = root_.path() / "home";
  fs::path bin_ = root_.path() / "bin";
  fs::path mode_ = root_.path() / "mode";
  // Where opened copies go, private as a session's runtime folder is; no desktop opener runs.
  fs::path runtime_ = [this] {
    fs::create_directories(root_.path() / "runtime");
    fs::permissions(root_.path() / "runtime", fs::perms::owner_all);
    return root_.path() / "runtime";
  }();
  Sshd sshd_;
  ServedApp app_{with_home(home_, {{"PATH", bin_.string() + ":" + std::string(::getenv("PATH"))},
                                   {"XDG_RUNTIME_DIR", runtime_.string()},
                                   {"BRISQUEL_TEST_OPENER", "/bin/true"}})};
  std::unique_ptr<BridgeClient> page_ = std::make_unique<BridgeClient>(app_.port(), app_.token());
};

TEST_F(ScpOutcomes, OnlyAWholeCopyIsASuccessAndTheOldFileStays) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  set_backend(*page_, "scp");
  const auto work = sshd_.work_dir();
  const std::string body(5000, 'x');
  struct Row {
    const char* mode;
    const char* want;  // the start of the error
  };
  const Row rows[] = {
      {"short", "The copy of f.bin is incomplete (10 of 5000 bytes)"},
      {"missing", "The copy of f.bin is incomplete (0 of 5000 bytes)"},
      {"fail", ""},  // scp's own words
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    set_mode(row.mode);
    // Up: the file that was on the server stays.
    write_file(root_.path() / "up" / "f.bin", body);
    write_file(work / "f.bin", "old remote");
    own_remote();
    auto up = failure("filer_upload_file", {{"localPath", (root_.path() / "up" / "f.bin").string()}, {"remotePath", (work / "f.bin").string()}});
    if (*row.want) EXPECT_EQ(up, row.want);
    else EXPECT_NE(up.find("lost connection"), std::string::npos) << up;
    EXPECT_EQ(read_file(work / "f.bin"), "old remote");

    // Down, one file and as an item: the local file that was there stays.
    write_file(work / "f.bin", body);
    own_remote();
    const auto saved = root_.path() / "down" / "f.bin";
    write_file(saved, "old local");
    auto one = failure("filer_download_file", {{"remotePath", (work / "f.bin").string()}, {"saveTo", saved.string()}});
    auto items = failure("filer_download_items", {{"remotePaths", Json::array({(work / "f.bin").string()})},
                                                  {"saveToDir", saved.parent_path().string()}, {"basePath", work.string()}});
    for (const auto& got : {one, items}) {
      if (*row.want) EXPECT_EQ(got, row.want);
      else EXPECT_NE(got.find("lost connection"), std::string::npos) << got;
    }
    EXPECT_EQ(read_file(saved), "old local");
    fs::remove(work / "f.bin");
  }
}

TEST_F(ScpOutcomes, ATreeWithOneShortFileNamesItAndLandsNowhere) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  set_backend(*page_, "scp");
  const auto work = sshd_.work_dir();
  const auto tree = root_.path() / "tree";
  write_file(tree / "a.txt", "aaaa");
  write_file(tree / "sub" / "b.txt", std::string(100, 'b'));
  set_mode("short");
  auto up = failure("filer_upload_items", {{"localPaths", Json::array({tree.string()})}, {"remoteDir", work.string()}});
  EXPECT_EQ(up, "The copy of tree/sub/b.txt is incomplete (3 of 100 bytes)");
  EXPECT_FALSE(fs::exists(work / "tree"));

  // The same copy made whole is a success, and in Japanese the sentence is Japanese.
  set_mode("whole");
  auto r = page_->call("filer_upload_items", pane_args("ssh", {{"localPaths", Json::array({tree.string()})}, {"remoteDir", work.string()}}), 120s);
  ASSERT_TRUE(r && r->ok) << (r ? r->value.dump() : "no answer");
  EXPECT_EQ(read_file(work / "tree" / "sub" / "b.txt"), std::string(100, 'b'));

  auto settings = page_->call("load_settings");
  ASSERT_TRUE(settings && settings->ok);
  Json s = settings->value;
  s["language"] = "ja";
  ASSERT_TRUE(page_->call("save_settings", {{"settings", s}})->ok);
  set_mode("short");
  write_file(work / "one.bin", std::string(5000, 'o'));
  own_remote();
  const auto saved = root_.path() / "down" / "one.bin";
  fs::create_directories(saved.parent_path());
  EXPECT_EQ(failure("filer_download_file", {{"remotePath", (work / "one.bin").string()}, {"saveTo", saved.string()}}),
            "one.bin のコピーが不完全です (10 / 5000 バイト)");
  EXPECT_FALSE(fs::exists(saved));
}

TEST_F(ScpOutcomes, AFileThatGrowsWhileItIsCopiedIsKept) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  set_backend(*page_, "scp");
  set_mode("grow");
  const auto work = sshd_.work_dir();
  const std::string body(1000, 'l');
  const std::string grown = body + "more lines\n";
  auto ok = [&](const std::string& cmd, Json own) {
    auto r = page_->call(cmd, pane_args("ssh", std::move(own)), 120s);
    EXPECT_TRUE(r && r->ok) << cmd << ": " << (r ? r->value.dump() : "no answer");
  };
  write_file(root_.path() / "up" / "log.txt", body);
  ok("filer_upload_file", {{"localPath", (root_.path() / "up" / "log.txt").string()}, {"remotePath", (work / "log.txt").string()}});
  EXPECT_EQ(read_file(work / "log.txt"), grown);

  write_file(work / "log.txt", body);
  own_remote();
  const auto down = root_.path() / "down";
  fs::create_directories(down);
  ok("filer_download_file", {{"remotePath", (work / "log.txt").string()}, {"saveTo", (down / "one.txt").string()}});
  EXPECT_EQ(read_file(down / "one.txt"), grown);
  write_file(work / "log.txt", body);
  own_remote();
  ok("filer_download_items", {{"remotePaths", Json::array({(work / "log.txt").string()})}, {"saveToDir", down.string()},
                              {"basePath", work.string()}});
  EXPECT_EQ(read_file(down / "log.txt"), grown);
}

TEST_F(ScpOutcomes, AFileOpenedForEditingFromAShortCopyIsNotOpened) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  set_backend(*page_, "scp");
  write_file(sshd_.work_dir() / "f.bin", std::string(5000, 'x'));
  own_remote();
  set_mode("short");
  EXPECT_EQ(failure("filer_open_file", {{"remotePath", (sshd_.work_dir() / "f.bin").string()}}),
            "The copy of f.bin is incomplete (10 of 5000 bytes)");
  set_mode("whole");
  auto r = page_->call("filer_open_file", pane_args("ssh", {{"remotePath", (sshd_.work_dir() / "f.bin").string()}}), 120s);
  EXPECT_TRUE(r && r->ok) << (r ? r->value.dump() : "no answer");
}

}  // namespace
}  // namespace bq::test
