// What a transfer may never do to the files at either end, on every route against a test sshd: touch a
// user's file whose name looks like one of its temporaries, put a file in a folder's place, nest a
// folder inside the folder of its name instead of merging, or leave a cut-off file under a real name
// or a temporary on the server.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/filer_scratch.hpp"
#include "support/test_files.hpp"
#include "support/transfer_trees.hpp"

namespace bq::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

// Creates missing parent folders, so a nested path needs no setup, and truncates a file already
// there, which is how a test changes a source between two transfers.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The content "<dir>" marks a folder instead of a file. Parents need no entry of their own here:
// {"F/top", "t"} alone creates F as well. An expected tree compared with tree_of has to list its
// folders, so the same Tree can serve as input and as expectation only when it does.
void write_tree(const fs::path& root, const Tree& tree) {
  for (const auto& [rel, content] : tree) {
    if (content == "<dir>") fs::create_directories(root / rel);
    else write_file(root / rel, content);
  }
}

struct Route {
  const char* route;    // the pane: "local", "wsl", "ssh" or "builtin"
  const char* backend;  // the ssh pane's file_transfer_backend
};
const Route kRoutes[] = {{"local", ""}, {"wsl", ""}, {"ssh", "sftp"}, {"ssh", "scp"}, {"builtin", "builtin"}};
// The cut-off test kills sshd sessions and sftp-server processes, so the local and wsl panes are
// left out.
const Route kRemoteRoutes[] = {{"ssh", "sftp"}, {"ssh", "scp"}, {"builtin", "builtin"}};

// Names a user may well have beside their files, each like one of the names our temporaries had or have.
const Tree kLookAlikes = {{"x.txt.brisquel-part", "the user's x part"},
                          {"n..brisquel-part", "the user's n part"},
                          {".brisquel-copy-0123456789abcdef", "the user's copy"},
                          {".brisquel-part-0123456789abcdef", "the user's hidden part"},
                          {".brisquel-stage-abcdef", "<dir>"},
                          {".brisquel-stage-abcdef/inside", "the user's staged file"}};

// Entries of `more` win over those of `base`. `base` is taken by value, so the shared constants
// stay as they are.
Tree with(Tree base, const Tree& more) {
  for (const auto& [k, v] : more) base[k] = v;
  return base;
}

class TransferSafety : public FilerRoutesTest {
protected:
  // An empty backend leaves the setting as it was, so call this before run for a route that names
  // one.
  void use(const Route& r) {
    if (*r.backend) set_backend(*page_, r.backend);
  }
  // Uses ADD_FAILURE because a fatal assertion cannot return from a function with a result.
  // Without an answer in 120 seconds the caller gets a default reply and goes on to its own
  // checks.
  BridgeReply run(const std::string& cmd, const Route& r, Json own) {
    auto reply = page_->call(cmd, pane_args(r.route, std::move(own)), std::chrono::seconds(120));
    if (!reply) ADD_FAILURE() << cmd << ": no answer";
    return reply.value_or(BridgeReply{});
  }
  // What the test wrote below `dir` goes to the owner of `dir`, the SSH user that writes there.
  static void own_like(const fs::path& dir) {
    struct stat st {};
    // A failed assertion returns from this helper, not from the test that called it.
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    chown_tree(dir, st.st_uid, st.st_gid);
  }
};

// A string is returned without the quotes dump would add, so a test can compare a message exactly.
std::string text_of(const BridgeReply& r) { return r.value.is_string() ? r.value.get<std::string>() : r.value.dump(); }

// The look-alikes lie in both destinations but not in the source. Comparing whole trees therefore
// shows at once that none was changed or removed and that no temporary of ours was left among
// them.
TEST_F(TransferSafety, FilesNamedLikeOurTemporariesAreNeverTouched) {
  for (const auto& r : kRoutes) {
    SCOPED_TRACE(std::string(r.route) + " " + r.backend);
    use(r);
    const auto dir = next_scratch();
    const auto src = dir / "src", dst = dir / "dst", back = dir / "back";
    write_tree(src, {{"x.txt", "new x"}, {"n", "new n"}});
    write_tree(dst, with(kLookAlikes, {{"x.txt", "old x"}, {"n", "old n"}}));
    // "n" is missing here on purpose: the download below then writes over x.txt and creates n in
    // one call.
    write_tree(back, with(kLookAlikes, {{"x.txt", "older x"}}));
    own_like(dir);

    auto up = run("filer_upload_items", r, {{"localPaths", {(src / "x.txt").string(), (src / "n").string()}}, {"remoteDir", dst.string()}});
    ASSERT_TRUE(up.ok) << text_of(up);
    EXPECT_EQ(tree_of(dst), with(kLookAlikes, {{"x.txt", "new x"}, {"n", "new n"}}));

    // Fetches what the upload has just put in dst, so the upload has to come first.
    auto down = run("filer_download_items", r,
                    {{"remotePaths", {(dst / "x.txt").string(), (dst / "n").string()}}, {"saveToDir", back.string()}, {"basePath", dst.string()}});
    ASSERT_TRUE(down.ok) << text_of(down);
    EXPECT_EQ(tree_of(back), with(kLookAlikes, {{"x.txt", "new x"}, {"n", "new n"}}));

    // New text tells the single-file commands' result from that of the item commands before them.
    // "n" is not sent again and has to keep "new n" on both sides.
    write_file(src / "x.txt", "newer x");
    own_like(dir);
    auto one_up = run("filer_upload_file", r, {{"localPath", (src / "x.txt").string()}, {"remotePath", (dst / "x.txt").string()}});
    ASSERT_TRUE(one_up.ok) << text_of(one_up);
    auto one_down = run("filer_download_file", r, {{"remotePath", (dst / "x.txt").string()}, {"saveTo", (back / "x.txt").string()}});
    ASSERT_TRUE(one_down.ok) << text_of(one_down);
    EXPECT_EQ(tree_of(dst), with(kLookAlikes, {{"x.txt", "newer x"}, {"n", "new n"}}));
    EXPECT_EQ(tree_of(back), with(kLookAlikes, {{"x.txt", "newer x"}, {"n", "new n"}}));
  }
}

TEST_F(TransferSafety, AFolderIsNeverReplacedByAFileEitherWay) {
  for (const auto& r : kRoutes) {
    SCOPED_TRACE(std::string(r.route) + " " + r.backend);
    use(r);
    const auto dir = next_scratch();
    // The remote side has file "a" and folder "d"; the local side folder "a" and file "d".
    const auto remote = dir / "remote", local = dir / "local";
    write_tree(remote, {{"a", "remote a"}, {"d", "<dir>"}, {"d/keep", "remote keep"}});
    write_tree(local, {{"a", "<dir>"}, {"a/keep", "local keep"}, {"d", "local d"}});
    own_like(dir);
    // The snapshot spans both sides, so the check after each step covers the source as well as the
    // destination.
    const auto before = tree_of(dir);

    struct Step {
      const char* cmd;
      Json args;
    };
    // Both names have opposite types on the two sides: fetching file "a" meets the local folder
    // "a", and sending file "d" meets the remote folder "d". The steps share one tree, which works
    // because a refused step leaves it unchanged for the next.
    const std::vector<Step> steps = {
        {"filer_download_items", {{"remotePaths", {(remote / "a").string()}}, {"saveToDir", local.string()}, {"basePath", remote.string()}}},
        {"filer_download_file", {{"remotePath", (remote / "a").string()}, {"saveTo", (local / "a").string()}}},
        {"filer_upload_items", {{"localPaths", {(local / "d").string()}}, {"remoteDir", remote.string()}}},
        {"filer_upload_file", {{"localPath", (local / "d").string()}, {"remotePath", (remote / "d").string()}}},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.cmd);
      auto reply = run(step.cmd, r, step.args);
      ASSERT_FALSE(reply.ok);
      // The system's wording for EISDIR is expected on each route, the local pane included.
      EXPECT_NE(text_of(reply).find("Is a directory"), std::string::npos) << text_of(reply);
      EXPECT_EQ(tree_of(dir), before);
    }
  }
}

// "a b" holds another "a b", so a copy that nests instead of merging adds a path that is not in
// `merged`, whichever depth it happens at. The spaces also test how the paths are passed on.
TEST_F(TransferSafety, AFolderMergesIntoItsNamesakeAtEveryDepth) {
  // What the destination has beforehand: old1 and old2 exist nowhere in the source and must
  // survive, while new1 is "stale" and must be replaced.
  const Tree there = {{"F", "<dir>"},           {"F/a b", "<dir>"},          {"F/a b/a b", "<dir>"},
                      {"F/a b/a b/old1", "o1"}, {"F/a b/a b/new1", "stale"}, {"F/a b/old2", "o2"}};
  const Tree merged = {{"F", "<dir>"},         {"F/a b", "<dir>"},       {"F/a b/a b", "<dir>"},   {"F/a b/a b/old1", "o1"},
                       {"F/a b/a b/new1", "n1"}, {"F/a b/old2", "o2"},   {"F/a b/new2", "n2"},     {"F/a b/new dir", "<dir>"},
                       {"F/a b/new dir/f", "f"}, {"F/top", "t"}};
  for (const auto& r : kRoutes) {
    SCOPED_TRACE(std::string(r.route) + " " + r.backend);
    use(r);
    const auto dir = next_scratch();
    const auto src = dir / "src", dst = dir / "dst", back = dir / "back";
    write_tree(src, {{"F/a b/a b/new1", "n1"}, {"F/a b/new2", "n2"}, {"F/a b/new dir/f", "f"}, {"F/top", "t"}});
    write_tree(dst, there);
    write_tree(back, there);
    own_like(dir);

    auto up = run("filer_upload_items", r, {{"localPaths", {(src / "F").string()}}, {"remoteDir", dst.string()}});
    ASSERT_TRUE(up.ok) << text_of(up);
    EXPECT_EQ(tree_of(dst), merged);

    // Makes the server's copy differ from the original source. `back` still starts as `there`, so
    // the download must end as `merged` with this one content changed.
    write_file(dst / "F/a b/a b/new1", "n1 again");
    own_like(dir);
    auto down = run("filer_download_items", r,
                    {{"remotePaths", {(dst / "F").string()}}, {"saveToDir", back.string()}, {"basePath", dst.string()}});
    ASSERT_TRUE(down.ok) << text_of(down);
    EXPECT_EQ(tree_of(back), with(merged, {{"F/a b/a b/new1", "n1 again"}}));
  }
}

// Bytes written so far into our temporaries below `dir`.
std::uintmax_t partial_bytes(const fs::path& dir) {
  std::uintmax_t n = 0;
  std::error_code ec;
  // The transfer changes these folders while they are walked. An error in stepping ends the walk,
  // and the bytes counted so far are returned.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    bool ours = false;
    // Looks at each component below `dir`, not just the file name, so a file inside a temporary
    // folder counts too.
    for (const auto& part : fs::relative(it->path(), dir)) ours = ours || part.string().starts_with(".brisquel-part-");
    std::error_code size_ec;
    if (ours && it->is_regular_file(size_ec)) n += it->file_size(size_ec);
  }
  return n;
}

// SIGKILL to every sftp-server below `sshd_pid`: the server side of every SFTP session, scp's too.
int kill_sftp_servers(pid_t sshd_pid) {
  auto parent_of = [](const std::string& pid) -> std::string {
    const auto stat = read_file(fs::path("/proc") / pid / "stat");
    // The process name stands in parentheses and may itself hold spaces or ")", so parsing starts
    // after the last one: "123 (sftp-server) S 77" gives state "S" and parent "77". Without a ")",
    // npos + 1 wraps to 0 and substr stays in range; an empty text gives an empty parent, which
    // ends the walk below.
    std::istringstream rest(stat.substr(std::min(stat.size(), stat.rfind(')') + 1)));
    std::string state, ppid;
    rest >> state >> ppid;
    return ppid;
  };
  int killed = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const auto pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // Compares the start of the name only, because the kernel ends comm with a newline.
    if (read_file(e.path() / "comm").rfind("sftp-server", 0) != 0) continue;
    // sshd puts processes of its own between itself and sftp-server, so the whole line of
    // ancestors is followed. Servers that belong to another sshd on the machine are left alone.
    for (auto p = parent_of(pid); !p.empty() && p != "0" && p != "1"; p = parent_of(p)) {
      if (p == std::to_string(sshd_pid)) {
        // A process that ended before the signal is not counted.
        killed += ::kill(std::stoi(pid), SIGKILL) == 0;
        break;
      }
    }
  }
  return killed;
}

TEST_F(TransferSafety, AnUploadCutOffLeavesTheOldFileWholeAndNoTemporaryBehind) {
  // 96 MiB, 100663296 bytes, gives the transfer enough work to be still under way when the fault
  // comes.
  const std::string big(96 << 20, 'n');
  for (const auto& r : kRemoteRoutes) {
    for (const std::string fault : {"cancel", "sshd sessions killed", "sftp-server killed"}) {
      SCOPED_TRACE(std::string(r.backend) + ", " + fault);
      use(r);
      const auto dir = next_scratch();
      write_file(dir / "src" / "big", big);
      write_file(dir / "dst" / "big", "the old file");
      // Sent after the fault, but written now so that own_like covers it too.
      write_file(dir / "src" / "small", "small");
      own_like(dir);
      // Returns an id without waiting for the answer, which leaves the test free to interfere
      // while the upload runs.
      const auto id = page_->send_call("filer_upload_file", pane_args(r.route, {{"localPath", (dir / "src" / "big").string()},
                                                                             {"remotePath", (dir / "dst" / "big").string()}}));
      std::optional<BridgeReply> early;
      // Waits for the first bytes in a temporary. The 2 ms wait for a reply paces the loop, and a
      // reply that comes early ends it and fails the next assertion, since nothing would be left
      // to cut off.
      while (partial_bytes(dir / "dst") == 0 && !(early = page_->wait_reply(id, std::chrono::milliseconds(2)))) {
      }
      ASSERT_FALSE(early.has_value()) << text_of(*early);
      if (fault == "cancel") {
        auto cancel = page_->call("cancel_transfer", {{"paneId", 4}});
        ASSERT_TRUE(cancel && cancel->ok);
      } else if (fault == "sshd sessions killed") {
        sshd_.kill_sessions();
      } else {
        // With no process killed the fault would not have happened, and the checks below would
        // prove nothing.
        ASSERT_GT(kill_sftp_servers(sshd_.pid()), 0);
      }
      // The upload answers under its own id, apart from the answer to the cancel call.
      auto reply = page_->wait_reply(id, std::chrono::seconds(60));
      ASSERT_TRUE(reply.has_value());
      ASSERT_FALSE(reply->ok);
      // Only a cancel has a fixed message; for the two kills the test asks just for a failure.
      if (fault == "cancel") {
        EXPECT_EQ(text_of(*reply), "Transfer cancelled");
      }
      EXPECT_EQ(read_file(dir / "dst" / "big"), "the old file");
      // A temporary the failure could not remove goes at the next connection to the host.
      auto next = run("filer_upload_file", r, {{"localPath", (dir / "src" / "small").string()}, {"remotePath", (dir / "dst" / "small").string()}});
      ASSERT_TRUE(next.ok) << text_of(next);
      EXPECT_EQ(tree_of(dir / "dst"), (Tree{{"big", "the old file"}, {"small", "small"}}));
    }
  }
}

}  // namespace
}  // namespace bq::test
