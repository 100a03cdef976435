// The shell fill of a file written over, run by the shells hosts have (dash, busybox sh) on real
// files here: the decided file and no other, in place, exact in length, and in words when it fails.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/spawn.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"
#include "transfer/remote_fill.hpp"
#include "transfer/remote_leftovers.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;
using test::random_bytes;
using test::read_file;

// Runs the write-over script under real shells on files in a temporary folder, then checks the
// bytes, the inode, the staged copy and the messages. One shell does it all in order: it decides
// the target, runs a test's own command that may swap the target, then fills. Tests therefore
// create their starting files before calling run(), and pass in whatever must happen after the
// decision.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Adds quotes but escapes none, so the path must not contain a single quote.
std::string word(const fs::path& p) { return "'" + p.string() + "'"; }

struct Fill {
  fs::path dir, target, staged, mine;
};

class RemoteFill : public testing::TestWithParam<const char*> {
protected:
  // Only mine.bin is created here; a target that does not exist yet is a case of its own.
  RemoteFill() {
    f_.dir = tmp_.path();
    f_.target = f_.dir / "t.bin";
    f_.staged = f_.dir / "stage";
    f_.mine = f_.dir / "mine.bin";
    write(f_.mine, "the user's other file");
  }
  // Decides, runs `between` (what happens while the copy is made), then fills; `extra_path` first on PATH.
  platform::RunResult run(const std::string& between, const std::string& extra_path = "") {
    // `between` must be a real command, "true" at the least, since a bare `;` is a syntax error.
    // The trap removes the staged copy on exit, yet the test of a half-way failure expects the
    // copy to outlive it.
    const auto script = decide_target_into("bq_d", word(f_.target)) + between + "; trap 'rm -f -- " + word(f_.staged) +
                        "' EXIT; " +
                        write_over_script(word(f_.target), word(f_.staged),
                                          "mv -f -- " + word(f_.staged) + " " + word(f_.target), "\"$bq_d\"");
    std::vector<std::string> argv;
    const std::string shell = GetParam();
    if (shell == "busybox") argv = {"busybox", "sh", "-c", script};
    else argv = {shell, "-c", script};
    platform::RunOptions o;
    o.time_limit = std::chrono::seconds(60);
    if (!extra_path.empty()) o.env = {{"PATH", extra_path + ":" + std::getenv("PATH")}};
    auto r = platform::run_capture(argv, o);
    EXPECT_TRUE(r.has_value());
    return r.value_or(platform::RunResult{});
  }
  test::TempDir tmp_;
  Fill f_;
};

TEST_P(RemoteFill, FillsTheFileInPlaceToTheNewLength) {
  // Without a cut to length, 300000 -> 200000 would leave 100000 old bytes at the end.
  for (const auto& [old_size, new_size] : {std::pair{300000u, 200000u}, {100u, 5000000u}, {65536u, 65536u * 3}, {7u, 0u}}) {
    SCOPED_TRACE(std::to_string(old_size) + " -> " + std::to_string(new_size));
    const auto body = random_bytes(new_size, old_size);
    write(f_.target, std::string(old_size, 'o'));
    write(f_.staged, body);
    struct stat before {};
    ::stat(f_.target.c_str(), &before);
    const auto r = run("true");
    EXPECT_TRUE(r.ok()) << r.err;
    EXPECT_EQ(read_file(f_.target), body);
    struct stat after {};
    ::stat(f_.target.c_str(), &after);
    // A rename would give the same bytes but bring the staged file's inode.
    EXPECT_EQ(after.st_ino, before.st_ino) << "written over in place";
    EXPECT_FALSE(fs::exists(f_.staged));
  }
}

TEST_P(RemoteFill, AFilePutThereWhileTheCopyWasMadeIsRefusedInWords) {
  write(f_.target, "the other account's file");
  write(f_.staged, "new");
  // The swap comes after the decision, so a fill that followed the new link would overwrite
  // mine.bin.
  const auto r = run("mv " + word(f_.target) + " " + word(f_.dir / "moved") + " && ln -s " + word(f_.mine) + " " + word(f_.target));
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(read_file(f_.mine), "the user's other file");
  EXPECT_NE(r.err.find("another file was put there"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("sh:"), std::string::npos) << r.err;
}

TEST_P(RemoteFill, NothingThereAtFirstReplacesALinkPutThereSince) {
  write(f_.staged, "new");
  // No target exists when the decision is made. Renaming onto the link replaces the link itself
  // and leaves the file it leads to alone.
  const auto r = run("ln -s " + word(f_.mine) + " " + word(f_.target));
  EXPECT_TRUE(r.ok()) << r.err;
  EXPECT_EQ(read_file(f_.mine), "the user's other file");
  EXPECT_FALSE(fs::is_symlink(f_.target));
  EXPECT_EQ(read_file(f_.target), "new");
}

// A write that fails once the old bytes began to change keeps the whole new copy, says so and
// where it is, in words of our own.
TEST_P(RemoteFill, AFillThatFailsHalfWayKeepsTheStagedCopyAndSaysWhere) {
  const auto bin = f_.dir / "bin";
  fs::create_directories(bin);
  // The spaces around $* let skip=64 match only as a whole argument, not skip=640. Other calls go
  // to /bin/dd by full path, because plain dd would find this script again, first on PATH.
  write(bin / "dd",
        "#!/bin/sh\ncase \" $* \" in *' skip=64 '*) echo \"dd: error writing 'x': Input/output error\" >&2; exit 1;; esac\n"
        "exec /bin/dd \"$@\"\n");
  fs::permissions(bin / "dd", fs::perms::owner_all);
  const auto body = random_bytes(8u << 20, 2);
  write(f_.target, std::string(8u << 20, 'o'));
  write(f_.staged, body);
  const auto r = run("true", bin.string());
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.out.find(kFillOverMarker), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(left_in_part_words(f_.target.string(), f_.staged.string())),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(f_.staged), body) << "the whole new copy is gone";
}

// Each name is also the program started, so both must be on PATH.
INSTANTIATE_TEST_SUITE_P(Shells, RemoteFill, testing::Values("dash", "busybox"));

}  // namespace
}  // namespace bq::transfer
