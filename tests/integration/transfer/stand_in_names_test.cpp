// A name the listing can only show with U+FFFD, on every route against a test sshd: a folder holds a
// file whose name has the byte 0xff and a file whose name holds U+FFFD itself, and the listing shows
// both under the second name. Given that shown name, no download, upload, open or send-back takes
// the other file for it: each is refused in words, and read back from the disks, both files are as
// they were and nothing was saved, sent or opened. (Whole trees carry such names byte for byte; see
// the transfer tests of what an upload or a download carries.)
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/filer_scratch.hpp"
#include "support/served_app.hpp"
#include "support/sshd_fixture.hpp"
#include "support/transfer_trees.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kRawName = "bad\xff.txt";                 // not UTF-8: listed as the name below
const std::string kShownName = "bad\xef\xbf\xbd.txt";       // U+FFFD itself, a file of its own
const std::string kRefused = "Refusing a name holding U+FFFD";

void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Every regular file below `dir`, in name order.
std::vector<fs::path> files_below(const fs::path& dir) {
  std::vector<fs::path> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

class StandInNames : public testing::Test {
protected:
  StandInNames() {
    sshd_.write_client_home(home_, "web");
    page_ = std::make_unique<BridgeClient>(app_.port(), app_.token());
  }

  // A folder in the server's work folder, owned by its login user: the two names, a plain file, an
  // empty folder to upload into; and an empty local folder to save into.
  struct Case {
    fs::path dir, up, save;
  };
  Case fresh() {
    const auto dir = sshd_.work_dir() / fmt::format("case {}", ++cases_);
    write_file(dir / kRawName, "the raw");        // 7 bytes
    write_file(dir / kShownName, "the shown!");   // 10 bytes
    write_file(dir / "plain.txt", "plain");
    fs::create_directories(dir / "up");
    struct stat owner {};
    ::stat(sshd_.work_dir().c_str(), &owner);
    chown_tree(dir, owner.st_uid, owner.st_gid);
    const auto save = root_.path() / fmt::format("save {}", cases_);
    fs::create_directories(save);
    return {dir, dir / "up", save};
  }

  BridgeReply call(const char* route, const std::string& cmd, Json own) {
    auto r = page_->call(cmd, pane_args(route, std::move(own)), 60s);
    EXPECT_TRUE(r.has_value()) << cmd;
    return r.value_or(BridgeReply{});
  }

  TempDir root_;
  fs::path home_ = root_.path() / "home";
  fs::path runtime_ = [this] {  // made before the app that keeps its opened copies there
    fs::create_directories(root_.path() / "runtime");
    fs::permissions(root_.path() / "runtime", fs::perms::owner_all);
    return root_.path() / "runtime";
  }();
  Sshd sshd_;
  ServedApp app_{with_home(home_, {{"BRISQUEL_TEST_OPENER", "/bin/true"}, {"XDG_RUNTIME_DIR", runtime_.string()}})};
  std::unique_ptr<BridgeClient> page_;
  int cases_ = 0;
};

TEST_F(StandInNames, NoTransferOrOpenTakesTheShownNameForAnotherFile) {
  for (const auto& [route, backend] : kEveryRoute) {
    SCOPED_TRACE(fmt::format("{} {}", route, backend));
    set_backend(*page_, backend);
    const auto c = fresh();
    const auto shown = (c.dir / kShownName).string();

    // The listing cannot tell the two apart: both come as the shown name.
    const auto listing = call(route, "filer_list_dir", {{"path", c.dir.string()}});
    ASSERT_TRUE(listing.ok) << listing.value.dump();
    int alike = 0;
    for (const auto& e : listing.value["entries"]) alike += e["name"] == kShownName;
    EXPECT_EQ(alike, 2) << listing.value.dump();

    // A copy opened from a plain file, to name in a send-back.
    const auto earlier = files_below(runtime_);
    const auto opened_plain = call(route, "filer_open_file", {{"remotePath", (c.dir / "plain.txt").string()}});
    ASSERT_TRUE(opened_plain.ok) << opened_plain.value.dump();
    const auto copies = files_below(runtime_);
    fs::path plain_copy;
    for (const auto& p : copies)
      if (p.filename() == "plain.txt" && std::find(earlier.begin(), earlier.end(), p) == earlier.end()) plain_copy = p;
    ASSERT_FALSE(plain_copy.empty()) << "the copy was made";

    const auto disk_before = tree_of(c.dir);
    const struct {
      const char* cmd;
      Json args;
    } calls[] = {
        {"filer_download_file", {{"remotePath", shown}, {"saveTo", (c.save / "one.txt").string()}}},
        {"filer_download_items", {{"remotePaths", Json::array({shown})}, {"saveToDir", c.save.string()}, {"basePath", c.dir.string()}}},
        {"filer_open_file", {{"remotePath", shown}}},
        {"filer_upload_opened_file", {{"tempPath", plain_copy.string()}, {"remotePath", shown}, {"force", true}}},
        {"filer_upload_file", {{"localPath", shown}, {"remotePath", (c.up / "one.txt").string()}}},
        {"filer_upload_items", {{"localPaths", Json::array({shown})}, {"remoteDir", c.up.string()}}},
    };
    for (const auto& [cmd, args] : calls) {
      SCOPED_TRACE(cmd);
      const auto r = call(route, cmd, args);
      ASSERT_FALSE(r.ok) << "answered ok";
      EXPECT_TRUE(r.value.get<std::string>().starts_with(kRefused)) << r.value.dump();
      EXPECT_EQ(tree_of(c.dir), disk_before) << "both files as they were, nothing sent";
      EXPECT_TRUE(files_below(c.save).empty()) << "nothing saved";
      EXPECT_EQ(files_below(runtime_), copies) << "no other copy opened";
    }
  }
}

}  // namespace
}  // namespace bq::test
