// The upload and download commands through the bridge on the local, WSL, built-in SFTP, external SFTP
// and scp routes, against a test sshd on loopback, with names that quoting must keep whole.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/filer_scratch.hpp"
#include "support/test_files.hpp"

namespace bq::test {
namespace {

namespace fs = std::filesystem;

// Names a shell would act on; "pwned" appears when one ran.
const std::vector<std::string> kNames = {"it's a file", "$(touch pwned)", "-rf", "sp ace [x]*"};

// The stream is a temporary, so it is flushed and closed before the function returns, and a
// transfer started on the next line reads the whole text. Binary mode keeps the bytes as given,
// and a file already there is truncated.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}


// A source folder: each hostile name as a file with its own bytes, and a folder "d i r" holding one.
fs::path make_source(const fs::path& dir) {
  // Each file's content includes its own name, so two files swapped in transit would show up. The
  // NUL is built as a one-character string because a "\0" literal would append nothing. Together
  // with the byte 0xff, it shows up a route that treats content as text.
  for (const auto& n : kNames) write_file(dir / n, "bytes of " + n + std::string(1, '\0') + "\xff");
  // This name is never passed to a command directly. The transfer finds it while walking the
  // folder, so quoting is tested there too.
  write_file(dir / "d i r" / "$(touch pwned).txt", "inner");
  return dir;
}

// What the test wrote below a scratch goes to the scratch's owner, the SSH user that writes there.
void own_like_scratch(const fs::path& scratch) {
  // A failed assertion here returns from this helper only, and the calling test carries on.
  struct stat st {};
  ASSERT_EQ(::stat(scratch.c_str(), &st), 0);
  chown_tree(scratch, st.st_uid, st.st_gid);
}

// The comparison runs one way: whatever is below `a` must be in `b`, while extra entries in `b`
// pass. That lets a folder merged into an existing one be compared with its source. Folders are
// checked for presence only, regular files byte for byte.
void expect_same_tree(const fs::path& a, const fs::path& b) {
  for (const auto& e : fs::recursive_directory_iterator(a)) {
    const auto rel = fs::relative(e.path(), a);
    ASSERT_TRUE(fs::exists(b / rel)) << rel;
    if (e.is_regular_file()) {
      EXPECT_EQ(read_file(e.path()), read_file(b / rel)) << rel;
    }
  }
}

// scp runs of this machine whose command line holds `needle`. scp forks its ssh child, which carries
// scp's command line until it execs: a process whose parent is one of them is not another run.
int scp_count(const std::string& needle) {
  // Both ids stay text, since they are only compared with each other.
  std::vector<std::pair<std::string, std::string>> found;  // (pid, parent pid)
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    // Process folders in /proc have purely numeric names, so anything else there is passed over.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto cmdline = read_file(entry.path() / "cmdline");
    if (!cmdline.starts_with("scp")) continue;
    // The kernel separates the arguments with NUL bytes. With spaces in their place the command
    // line can be searched as ordinary text.
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(needle) == std::string::npos) continue;
    // "pid (comm) state ppid ...": the parent follows the state after the last ")".
    const auto stat = read_file(entry.path() / "stat");
    // The command name may itself hold spaces or brackets, so fields are counted from the last
    // ")". From "812 (scp) S 800 ..." this reads state "S" and parent "800". If there is no ")",
    // npos + 1 wraps to 0 and the whole text is parsed; the min keeps the offset within the
    // string.
    std::istringstream rest(stat.substr(std::min(stat.size(), stat.rfind(')') + 1)));
    std::string state, ppid;
    rest >> state >> ppid;
    found.emplace_back(name, ppid);
  }
  // With found = {(812, 800), (815, 812)}, 815 is dropped because its parent 812 is in the list,
  // and 812 counts because 800 is not. The result is 1 run.
  return static_cast<int>(std::count_if(found.begin(), found.end(), [&](const auto& p) {
    return std::none_of(found.begin(), found.end(), [&](const auto& q) { return q.first == p.second; });
  }));
}

// The loaded settings are changed in one key and sent back whole, so the other values are saved as
// they were.
void set_max_parallel(BridgeClient& page, int n) {
  auto settings = page.call("load_settings");
  ASSERT_TRUE(settings && settings->ok);
  Json s = settings->value;
  s["transfer_max_parallel"] = n;
  auto saved = page.call("save_settings", {{"settings", s}});
  ASSERT_TRUE(saved && saved->ok);
}

struct Case {
  const char* route;
  const char* backend;  // for the "ssh" pane; the "builtin" pane sets its own
};
// An empty backend means the loop leaves the backend setting alone for that row.
const Case kCases[] = {{"local", ""}, {"wsl", ""}, {"ssh", "sftp"}, {"ssh", "scp"}, {"builtin", ""}};

class TransferCommands : public FilerRoutesTest {};

// The bytes make a round trip: "src" is uploaded to "dst", then "dst" is downloaded to "back", and
// both copies are compared with "src". A name or byte lost in either direction therefore shows at
// the step that lost it.
TEST_F(TransferCommands, ItemsGoUpAndDownOnEveryRouteWithTheirBytes) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.route) + " " + c.backend);
    if (*c.backend) set_backend(*page_, c.backend);
    const auto dir = next_scratch();
    const auto src = make_source(dir / "src");
    const auto dst = dir / "dst";
    fs::create_directories(dst / "d i r");
    write_file(dst / "d i r" / "kept", "already here");  // the folder merges into this one
    // This has to follow the last write and come before the first call, because the SSH user must
    // be able to write into folders the test created.
    own_like_scratch(dir);

    Json locals = Json::array();
    // The entries are passed one by one, not as their parent folder, so each hostile name appears
    // as an argument of its own.
    for (const auto& n : kNames) locals.push_back((src / n).string());
    locals.push_back((src / "d i r").string());
    // The trailing slash checks that a target folder written that way still gets the items
    // directly inside it.
    auto up = call("filer_upload_items", c.route, {{"localPaths", locals}, {"remoteDir", dst.string() + "/"}});
    ASSERT_TRUE(up.has_value());
    ASSERT_TRUE(up->ok) << up->value.dump();
    expect_same_tree(src, dst);
    EXPECT_EQ(read_file(dst / "d i r" / "kept"), "already here");

    const auto back = dir / "back";
    fs::create_directories(back);
    Json remotes = Json::array();
    for (const auto& n : kNames) remotes.push_back((dst / n).string());
    remotes.push_back((dst / "d i r").string());
    // The part of each path below basePath decides where it lands, so dst/"-rf" arrives as
    // back/"-rf".
    auto down = call("filer_download_items", c.route,
                     {{"remotePaths", remotes}, {"saveToDir", back.string()}, {"basePath", dst.string()}});
    ASSERT_TRUE(down.has_value());
    ASSERT_TRUE(down->ok) << down->value.dump();
    expect_same_tree(src, back);
    for (const auto& e : fs::directory_iterator(back)) EXPECT_FALSE(e.path().filename().string().starts_with(".brisquel"));

    // One file each way to a full path.
    auto one_up = call("filer_upload_file", c.route, {{"localPath", (src / "-rf").string()}, {"remotePath", (dir / "one").string()}});
    ASSERT_TRUE(one_up.has_value());
    EXPECT_TRUE(one_up->ok) << one_up->value.dump();
    auto one_down = call("filer_download_file", c.route, {{"remotePath", (dir / "one").string()}, {"saveTo", (dir / "two").string()}});
    ASSERT_TRUE(one_down.has_value());
    EXPECT_TRUE(one_down->ok) << one_down->value.dump();
    EXPECT_EQ(read_file(dir / "two"), read_file(src / "-rf"));

    // Only a copy the file manager opened goes back over its original; any other local file is refused.
    write_file(dir / "opened", "edited text");
    // "opened" was written after the earlier change of owner, so ownership is handed over again.
    own_like_scratch(dir);
    // The target is "two", whose content is known from the download above. Comparing it with "-rf"
    // afterwards proves that the refused upload did not touch it.
    auto opened = call("filer_upload_opened_file", c.route, {{"tempPath", (dir / "opened").string()}, {"remotePath", (dir / "two").string()}});
    ASSERT_TRUE(opened.has_value());
    EXPECT_FALSE(opened->ok);
    EXPECT_EQ(opened->value, "Temporary file not found: " + (dir / "opened").string());
    EXPECT_EQ(read_file(dir / "two"), read_file(src / "-rf"));
  }
  expect_nothing_ran();
}

TEST_F(TransferCommands, BadCallsAnswerAClearErrorAndWriteNothing) {
  const auto dir = next_scratch();
  const auto save = dir / "save";
  fs::create_directories(save);
  struct Row {
    const char* name;
    const char* cmd;
    Json args;
    const char* error;
  };
  const auto base = Json{{"paneId", 4}, {"paneType", "SftpFiler"}, {"shellType", ""}, {"host", "web"}};
  // Keys in `own` replace those in the base, so a nullptr arrives as an explicit JSON null and not
  // as a missing key.
  auto with = [](Json j, Json own) {
    j.update(own);
    return j;
  };
  // Each error is a fragment to be found in the answer, as some messages go on with a path. The
  // dotdot row begins with its basePath "/srv", so the prefix check alone would let it through;
  // what remains, "../../etc/passwd", is what climbs out. Rows named "built-in" stay last because
  // the loop switches the backend for them and never switches it back.
  const std::vector<Row> rows = {
      {"host null", "filer_download_items",
       with(base, {{"host", nullptr}, {"remotePaths", {"/a"}}, {"saveToDir", save.string()}, {"basePath", "/"}}),
       "host required for SFTP"},
      {"paneId null", "filer_upload_file", with(base, {{"paneId", nullptr}, {"localPath", "/etc/hostname"}, {"remotePath", "/tmp/x"}}),
       "paneId required for SFTP"},
      {"pane type Terminal", "filer_download_file",
       with(base, {{"paneType", "Terminal"}, {"shellType", "bash"}, {"remotePath", "/a"}, {"saveTo", (save / "a").string()}}),
       "Unknown paneType: Terminal, shellType: bash"},
      {"invalid local path", "filer_upload_items", with(base, {{"localPaths", {"/"}}, {"remoteDir", save.string()}}),
       "Invalid local path"},
      {"temporary file gone", "filer_upload_opened_file",
       with(base, {{"paneType", "Terminal"}, {"tempPath", (dir / "gone").string()}, {"remotePath", "/x"}}),
       "Temporary file not found: "},
      {"entry outside basePath", "filer_download_items",
       with(base, {{"remotePaths", {"/elsewhere/a"}}, {"saveToDir", save.string()}, {"basePath", "/srv"}}),
       "strip_prefix failed: prefix not found"},
      {"dotdot entry", "filer_download_items",
       with(base, {{"paneType", "LocalFiler"}, {"paneId", nullptr}, {"remotePaths", {"/srv/../../etc/passwd"}},
                   {"saveToDir", save.string()}, {"basePath", "/srv"}}),
       "Path escapes the target folder: "},
      {"ill-typed list", "filer_upload_items", with(base, {{"localPaths", "/etc/hostname"}, {"remoteDir", "/tmp"}}), "localPaths"},
      {"built-in entry outside basePath", "filer_download_items",
       with(base, {{"remotePaths", {"/elsewhere/a"}}, {"saveToDir", save.string()}, {"basePath", "/srv"}}), "prefix not found"},
      {"built-in invalid local path", "filer_upload_items", with(base, {{"localPaths", {"/"}}, {"remoteDir", save.string()}}),
       "Invalid local path"},
      {"built-in host unknown", "filer_upload_file",
       with(base, {{"host", "nowhere.invalid"}, {"localPath", "/etc/hostname"}, {"remotePath", (save / "h").string()}}), "(nowhere.invalid)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    if (std::string(r.name).starts_with("built-in")) set_backend(*page_, "builtin");
    auto reply = page_->call(r.cmd, r.args);
    ASSERT_TRUE(reply.has_value());
    ASSERT_FALSE(reply->ok);
    EXPECT_NE(reply->value.get<std::string>().find(r.error), std::string::npos) << reply->value.dump();
    // All rows share this folder, so it must still be empty after each one for the next check to
    // mean anything.
    EXPECT_TRUE(fs::is_empty(save));
  }
}

TEST_F(TransferCommands, ScpUploadsRunAtMostNAtOnceAndAFailureStopsNoOther) {
  set_max_parallel(*page_, 2);
  const auto dir = next_scratch();
  // 8 MiB per file keeps the runs going long enough for the polling below to see them overlap.
  const std::string big(8 << 20, 'b');
  Json locals = Json::array();
  for (int i = 0; i < 5; ++i) {
    write_file(dir / "src" / ("f" + std::to_string(i)), big + std::to_string(i));
    locals.push_back((dir / "src" / ("f" + std::to_string(i))).string());
  }
  // The failing item sits in the middle, so the files checked at the end include some listed
  // before it and some after it.
  locals[2] = (dir / "src" / "missing").string();
  fs::create_directories(dir / "dst");
  own_like_scratch(dir);
  // send_call returns without waiting for the answer, which leaves the test free to count
  // processes while the uploads run.
  const auto id = page_->send_call("filer_upload_items", pane_args("ssh", {{"localPaths", locals}, {"remoteDir", (dir / "dst").string()}}));
  // This is the highest count seen in samples taken between waits of up to 5 ms.
  int most = 0;
  std::optional<BridgeReply> reply;
  while (!(reply = page_->wait_reply(id, std::chrono::milliseconds(5)))) most = std::max(most, scp_count((dir / "src").string()));
  EXPECT_LE(most, 2);
  ASSERT_FALSE(reply->ok);
  EXPECT_NE(reply->value.get<std::string>().find("missing"), std::string::npos) << reply->value.dump();
  for (int i : {0, 1, 3, 4}) EXPECT_EQ(read_file(dir / "dst" / ("f" + std::to_string(i))), big + std::to_string(i)) << i;
}

TEST_F(TransferCommands, CancelMidListLeavesLaterItemsUntouched) {
  for (const char* backend : {"scp", "sftp", "builtin"}) {
    SCOPED_TRACE(backend);
    set_backend(*page_, backend);
    const auto dir = next_scratch();
    // At 64 MiB an item is meant to be still moving when the cancel arrives.
    const std::string big(64 << 20, 'c');
    Json remotes = Json::array();
    for (int i = 0; i < 4; ++i) {
      write_file(dir / "src" / ("g" + std::to_string(i)), big);
      remotes.push_back((dir / "src" / ("g" + std::to_string(i))).string());
    }
    fs::create_directories(dir / "save");
    const auto id = page_->send_call(
        "filer_download_items",
        pane_args("ssh", {{"remotePaths", remotes}, {"saveToDir", (dir / "save").string()}, {"basePath", (dir / "src").string()}}));
    // Cancel once the first item is under way: its partial or staged bytes are on the disk.
    std::optional<BridgeReply> early;
    // The loop ends when something appears in "save" or when the call answers. An answer at this
    // point means the transfer ended before it could be cancelled, and the assertion below reports
    // it.
    while (fs::is_empty(dir / "save") && !(early = page_->wait_reply(id, std::chrono::milliseconds(2)))) {
    }
    ASSERT_FALSE(early.has_value()) << early->value.dump();
    auto cancel = page_->call("cancel_transfer", {{"paneId", 4}});
    ASSERT_TRUE(cancel.has_value());
    // The cancel has its own reply. The download still owes one under its original id, and that is
    // the one that must say it was cancelled.
    auto reply = page_->wait_reply(id, std::chrono::seconds(60));
    ASSERT_TRUE(reply.has_value());
    ASSERT_FALSE(reply->ok);
    EXPECT_EQ(reply->value.get<std::string>(), "Transfer cancelled");
    // "g3" is the last of the four, so its absence shows that the list was not worked through
    // after the cancel.
    EXPECT_FALSE(fs::exists(dir / "save" / "g3"));
    for (const auto& e : fs::directory_iterator(dir / "save")) {
      // An item finished before the cancel may stay, but only at its full length.
      if (e.is_regular_file()) {
        EXPECT_EQ(fs::file_size(e.path()), big.size()) << "no truncated file under a final name: " << e.path();
      }
    }
  }
}

}  // namespace
}  // namespace bq::test
