// Opening a pane's file for local editing, through the bridge on the local, WSL and SSH command
// routes: a byte-identical private copy handed to the (recording) opener as one argument, one
// `file-changed` per finished save and none for the download, an unsent edit never overwritten (also
// across a restart), and paths without a file name refused before anything is made.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/spawn.hpp"
#include "support/bridge_client.hpp"
#include "support/filer_scratch.hpp"
#include "support/served_app.hpp"
#include "support/sshd_fixture.hpp"
#include "support/written_state.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The SSH pane's scp download, its external SFTP connection, its built-in SFTP session, and the local ones.
constexpr const auto& kRoutes = kEveryRoute;
const char* const kNames[] = {"with space.txt", "it's.txt", "a&b.txt", "semi;touch pwned", "$(touch pwned)", "-rf"};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_all(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// What the recording opener was given: one line per launch, "<argc>:<arguments joined by NUL>".
struct Launch {
  int argc = 0;
  std::string path;
};

class FilerOpenFile : public testing::Test {
protected:
  FilerOpenFile() {
    sshd_.write_client_home(home_, "web");
    write_all(opener_, fmt::format("#!/bin/sh\n{{ printf '%d:' \"$#\"; printf '%s' \"$1\"; printf '\\n'; }} >> '{}'\n", record_.string()));
    fs::permissions(opener_, fs::perms::owner_all);
    start();
    fs::create_directories(files_);
    struct stat st {};
    ::stat(sshd_.work_dir().c_str(), &st);
    chown_tree(files_, st.st_uid, st.st_gid);
  }

  void start() {
    page_.reset();
    app_.reset();
    app_ = std::make_unique<ServedApp>(with_home(home_, {{"BRISQUEL_TEST_OPENER", opener_.string()}, {"XDG_RUNTIME_DIR", runtime_.string()}}));
    page_ = std::make_unique<BridgeClient>(app_->port(), app_->token());
    set_backend(*page_, "scp");
  }

  // A file the test owns on both sides of the routes, readable by the sshd's login user.
  fs::path source(const std::string& name, const std::string& bytes) {
    const auto p = files_ / name;
    write_all(p, bytes);
    ::chmod(p.c_str(), 0644);
    struct stat st {};
    ::stat(files_.c_str(), &st);
    (void)::chown(p.c_str(), st.st_uid, st.st_gid);
    return p;
  }

  std::optional<BridgeReply> open(const std::string& route, const std::string& remote) {
    return page_->call("filer_open_file", pane_args(route, {{"remotePath", remote}}), 60s);
  }

  // Only whole lines: the opener writes its record in pieces, and a line read half-written would
  // look like a launch without its path.
  std::vector<Launch> launches() const {
    std::vector<Launch> out;
    auto text = read_all(record_);
    text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      const auto colon = line.find(':');
      out.push_back({std::stoi(line.substr(0, colon)), line.substr(colon + 1)});
    }
    return out;
  }

  // The opener runs on its own; the n-th launch, once it was recorded.
  Launch launch(std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (launches().size() < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    const auto all = launches();
    EXPECT_GE(all.size(), n);
    return all.size() >= n ? all[n - 1] : Launch{};
  }

  std::vector<BridgeEvent> changes() const {
    std::vector<BridgeEvent> out;
    for (auto& e : page_->events())
      if (e.name == "file-changed") out.push_back(e);
    return out;
  }

  // Waits until `n` file-changed events were seen.
  void wait_changes(std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (changes().size() < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(changes().size(), n);
  }

  fs::path opened_dir() const { return runtime_ / "opened-files"; }

  TempDir root_;
  fs::path home_ = root_.path() / "home";
  fs::path runtime_ = [this] {
    fs::create_directories(root_.path() / "runtime");
    fs::permissions(root_.path() / "runtime", fs::perms::owner_all);
    return root_.path() / "runtime";
  }();
  fs::path opener_ = root_.path() / "opener";
  fs::path record_ = root_.path() / "launches";
  Sshd sshd_;
  fs::path files_ = sshd_.work_dir() / "open me";
  std::unique_ptr<ServedApp> app_;
  std::unique_ptr<BridgeClient> page_;
};

TEST_F(FilerOpenFile, EveryRouteOpensAPrivateByteIdenticalCopyAsOneArgument) {
  std::size_t n = 0;
  for (const auto& [route, backend] : kRoutes) {
    set_backend(*page_, backend);
    for (const std::string name : kNames) {
      SCOPED_TRACE(std::string(route) + " " + backend + " " + name);
      const std::string bytes = "head\n\xff\x00tail " + std::string(backend) + route + name;
      const auto src = source(name, bytes);
      auto r = open(route, src.string());
      ASSERT_TRUE(r && r->ok) << (r ? r->value.dump() : "no answer");
      const auto l = launch(++n);
      EXPECT_EQ(l.argc, 1);
      const fs::path copy = l.path;
      EXPECT_EQ(copy.filename().string(), name);
      EXPECT_EQ(copy.parent_path().parent_path(), opened_dir());
      EXPECT_EQ(copy.parent_path().filename().string().size(), 64u);
      EXPECT_EQ(read_all(copy), bytes);
      EXPECT_EQ(mode_of(copy), 0600u);
      EXPECT_EQ(mode_of(copy.parent_path()), 0700u);
      EXPECT_EQ(mode_of(opened_dir()), 0700u);
      EXPECT_EQ(read_all(src), bytes);
    }
  }
  for (const auto& place : {home_, sshd_.user_home(), files_, fs::current_path()}) EXPECT_FALSE(fs::exists(place / "pwned")) << place;
  // The downloads themselves were no change.
  EXPECT_TRUE(changes().empty());
}

TEST_F(FilerOpenFile, AFinishedSaveIsOneChangeAndAnUnsentEditIsKept) {
  for (const auto& [route_name, backend] : {RouteCase{"local", "scp"}, RouteCase{"ssh", "scp"}, RouteCase{"ssh", "sftp"}, RouteCase{"builtin", "builtin"}}) {
    const std::string route = route_name;
    SCOPED_TRACE(route + " " + backend);
    set_backend(*page_, backend);
    const bool remote = route != "local";
    const auto before = changes().size();
    const auto launched = launches().size();
    const auto src = source("notes " + route + " " + backend, "remote v1");
    ASSERT_TRUE(open(route, src.string())->ok);
    const fs::path copy = launch(launched + 1).path;

    // One save in three writes, with the file open and quiet longer than the settle time between
    // them: nothing is offered until the writer closes it.
    {
      std::ofstream out(copy, std::ios::binary | std::ios::trunc);
      for (const char* chunk : {"edit one,", " two,", " three"}) {
        out << chunk << std::flush;
        std::this_thread::sleep_for(450ms);
      }
    }
    wait_changes(before + 1);
    const auto e = changes().back().payload;
    EXPECT_EQ(e["temp_path"], copy.string());
    EXPECT_EQ(e["remote_path"], src.string());
    EXPECT_EQ(e["pane_type"], remote ? "SftpFiler" : "LocalFiler");
    EXPECT_EQ(e["host"], remote ? Json("web") : Json(nullptr));
    EXPECT_EQ(e["pane_id"], remote ? Json(4) : Json(nullptr));

    // Opening again while the edit is unsent shows the copy as it is, whatever the remote holds now.
    write_all(src, "remote v2 by someone else");
    ASSERT_TRUE(open(route, src.string())->ok);
    EXPECT_EQ(launch(launched + 2).path, copy.string());
    EXPECT_EQ(read_all(copy), "edit one, two, three");

    // A second save is a second change: nothing else was reported in between (the re-open neither).
    write_all(copy, "second save");
    wait_changes(before + 2);
    EXPECT_EQ(read_all(src), "remote v2 by someone else");

    // The remote file changed after the copy was made: sending says so and leaves it, until the page
    // says to overwrite that change.
    const auto send = [&](bool force) {
      Json args = {{"tempPath", copy.string()}, {"remotePath", src.string()}};
      if (force) args["force"] = true;
      auto r = page_->call("filer_upload_opened_file", pane_args(route, args), 60s);
      EXPECT_TRUE(r.has_value());
      return r.value_or(BridgeReply{});
    };
    const auto refused_change = send(false);
    EXPECT_FALSE(refused_change.ok);
    EXPECT_EQ(refused_change.value, "The file changed on the server since it was opened: " + src.string());
    EXPECT_EQ(read_all(src), "remote v2 by someone else");
    const auto forced = send(true);
    ASSERT_TRUE(forced.ok) << forced.value.dump();
    EXPECT_EQ(read_all(src), "second save");

    // Sent back, the copy is the remote file's new baseline: a later open fetches the remote again.
    write_all(src, "remote v3");
    ASSERT_TRUE(open(route, src.string())->ok);
    EXPECT_EQ(launch(launched + 3).path, copy.string());
    EXPECT_EQ(read_all(copy), "remote v3");
    // Nobody else changed it since: each send goes without asking, the next one after it as well.
    auto seen = changes().size();
    for (const char* edit : {"third save", "fourth save, longer"}) {
      write_all(copy, edit);
      wait_changes(++seen);
      const auto sent = send(false);
      ASSERT_TRUE(sent.ok) << sent.value.dump();
      EXPECT_EQ(read_all(src), edit);
    }

    // A local file the file manager did not open never goes to the host, whatever the page names.
    const auto other = source("not opened " + route, "private");
    auto refused = page_->call("filer_upload_opened_file", pane_args(route, {{"tempPath", other.string()}, {"remotePath", src.string()}}), 60s);
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->ok);
    EXPECT_EQ(refused->value, "Temporary file not found: " + other.string());
    EXPECT_EQ(read_all(src), "fourth save, longer");
  }
}

TEST_F(FilerOpenFile, AnUnchangedCopyIsFetchedAgainAndOnlyEditedCopiesOutliveARestart) {
  const auto kept_src = source("kept.txt", "kept v1");
  const auto plain_src = source("plain.txt", "plain v1");
  // The opener runs on its own: each launch is awaited before the next, so the record keeps their order.
  ASSERT_TRUE(open("local", kept_src.string())->ok);
  const fs::path kept = launch(1).path;
  ASSERT_TRUE(open("local", plain_src.string())->ok);
  const fs::path plain = launch(2).path;

  // Unchanged: a new open fetches the remote file again.
  write_all(plain_src, "plain v2");
  ASSERT_TRUE(open("local", plain_src.string())->ok);
  EXPECT_EQ(launch(3).path, plain.string());
  EXPECT_EQ(read_all(plain), "plain v2");

  write_all(kept, "my edit");
  wait_changes(1);
  start();
  EXPECT_EQ(read_all(kept), "my edit");
  EXPECT_FALSE(fs::exists(plain.parent_path()));
  write_all(kept_src, "kept v2");
  ASSERT_TRUE(open("local", kept_src.string())->ok);
  EXPECT_EQ(launch(4).path, kept.string());
  EXPECT_EQ(read_all(kept), "my edit");
}

TEST_F(FilerOpenFile, PathsWithoutAFileNameAndBadPanesAreRefusedBeforeAnythingIsMade) {
  struct Case {
    const char* route;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"local", {{"remotePath", "/"}}, "Failed to get file name"},
      {"local", {{"remotePath", ""}}, "Failed to get file name"},
      {"local", {{"remotePath", "/srv/data/.."}}, "Failed to get file name"},
      {"ssh", {{"remotePath", "/srv/.."}}, "Failed to get file name"},
      {"wsl", {{"remotePath", "\\"}}, "Failed to get file name"},
      {"local", {{"remotePath", (files_ / "missing").string()}}, "No such file or directory (os error 2)"},
      {"ssh", {{"remotePath", "/etc/hostname"}, {"host", nullptr}}, "host required for SFTP"},
      {"ssh", {{"remotePath", "/etc/hostname"}, {"paneId", nullptr}}, "paneId required for SFTP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto r = page_->call("filer_open_file", pane_args(c.route, c.args), 60s);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->value, c.error);
    // Nothing but empty hash directories (and no copy or partial file) is left behind.
    for (const auto& e : fs::recursive_directory_iterator(opened_dir())) EXPECT_TRUE(e.is_directory()) << e.path();
  }
  EXPECT_TRUE(launches().empty());
}

// A folder named as the file to open fails on every route and leaves no copy and no partial download
// (a route that fetches trees would otherwise leave the folder's copy behind).
TEST_F(FilerOpenFile, AFolderIsRefusedOnEveryRouteAndLeavesNothingBehind) {
  const auto folder = files_ / "a folder";
  fs::create_directories(folder / "inner");
  write_all(folder / "inner" / "f.txt", "data");
  struct stat st {};
  ::stat(files_.c_str(), &st);
  chown_tree(folder, st.st_uid, st.st_gid);
  for (const auto& [route, backend] : kRoutes) {
    SCOPED_TRACE(std::string(route) + " " + backend);
    set_backend(*page_, backend);
    auto r = open(route, folder.string());
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->ok) << r->value.dump();
    if (fs::exists(opened_dir())) {
      for (const auto& e : fs::recursive_directory_iterator(opened_dir())) {
        EXPECT_TRUE(e.is_directory()) << e.path();
        EXPECT_FALSE(e.path().filename().string().ends_with(".partial")) << e.path();
        EXPECT_NE(e.path().filename(), "inner") << e.path();
      }
    }
  }
  EXPECT_TRUE(launches().empty());
}

}  // namespace
}  // namespace bq::test

namespace bq::test {
namespace {

// The private copy is 0600 whatever the remote file's mode; sent back, the file keeps its own mode (a
// script stays runnable, a page readable) and its owner (another account than this one's), on every
// route, whether the editor wrote the copy in place or wrote a new file (0644) and renamed it over.
TEST_F(FilerOpenFile, AnEditSentBackKeepsTheFilesModeAndOwner) {
  for (const auto& [route, backend] : kRoutes) {
    set_backend(*page_, backend);
    for (const auto [mode, renamed] : {std::pair{0755u, false}, {0644u, false}, {0640u, false}, {0755u, true}, {0600u, true}}) {
      SCOPED_TRACE(fmt::format("{} {} {:04o}{}", route, backend, mode, renamed ? " renamed over" : ""));
      const auto src = source(fmt::format("kept {} {} {:o}{}", route, backend, mode, renamed ? " r" : ""), "remote v1");
      ASSERT_EQ(::chmod(src.c_str(), mode), 0);
      struct stat before {};
      ASSERT_EQ(::stat(src.c_str(), &before), 0);
      const auto launched = launches().size();
      ASSERT_TRUE(open(route, src.string())->ok);
      const fs::path copy = launch(launched + 1).path;
      ASSERT_EQ(mode_of(copy), 0600u);
      if (renamed) {
        const auto written = copy.string() + ".new";
        write_all(written, "edited");
        ASSERT_EQ(::chmod(written.c_str(), 0644), 0);
        fs::rename(written, copy);
      } else {
        write_all(copy, "edited");
      }
      auto r = page_->call("filer_upload_opened_file", pane_args(route, {{"tempPath", copy.string()}, {"remotePath", src.string()}}), 60s);
      ASSERT_TRUE(r && r->ok) << (r ? r->value.dump() : "no answer");
      EXPECT_EQ(read_all(src), "edited");
      EXPECT_EQ(mode_of(src), mode);
      struct stat after {};
      ASSERT_EQ(::stat(src.c_str(), &after), 0);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_gid, before.st_gid);
    }
  }
}

// An edit sent back stays in the file the user opened, as `cp` of the copy onto it keeps it: a link
// opened is written through and stays a link, and the file keeps its ACL, its extended attribute and
// its owner (root's, where the server's login user is another account), on every route.
TEST_F(FilerOpenFile, AnEditSentBackWritesThroughALinkAndKeepsTheFilesAclXattrAndOwner) {
  struct stat files {};
  ASSERT_EQ(::stat(files_.c_str(), &files), 0);
  for (const auto& [route, backend] : kRoutes) {
    set_backend(*page_, backend);
    for (const std::string kind : {"link", "acl", "root's"}) {
      SCOPED_TRACE(fmt::format("{} {} {}", route, backend, kind));
      const auto dir = files_ / fmt::format("through {} {} {}", route, backend, kind);
      std::map<std::string, fs::path> at;
      for (const auto* side : {"target", "oracle"}) {
        const auto d = dir / side;
        fs::create_directories(d);
        const auto file = d / (kind == "link" ? "real.txt" : "t.txt");
        write_all(file, "remote v1");
        ASSERT_EQ(::chmod(file.c_str(), kind == "root's" ? 0666 : 0644), 0);
        if (kind == "link") fs::create_symlink("real.txt", d / "t.txt");
        if (kind == "acl") add_acl_and_xattr(file);
        chown_tree(d, files.st_uid, files.st_gid);
        if (kind == "root's") ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
        ::chown(dir.c_str(), files.st_uid, files.st_gid);
        at[side] = d / "t.txt";
      }
      const auto before = written_state(at["target"]);
      const auto launched = launches().size();
      ASSERT_TRUE(open(route, at["target"].string())->ok);
      const fs::path copy = launch(launched + 1).path;
      write_all(copy, "edited");
      auto r = page_->call("filer_upload_opened_file", pane_args(route, {{"tempPath", copy.string()}, {"remotePath", at["target"].string()}}), 60s);
      ASSERT_TRUE(r && r->ok) << (r ? r->value.dump() : "no answer");
      auto cp = platform::run_capture({"cp", "--", copy.string(), at["oracle"].string()}, {.time_limit = 60s});
      ASSERT_TRUE(cp && cp->ok());
      const auto want = with_content(before, "remote v1", "edited");
      EXPECT_EQ(written_state(at["oracle"]), want) << "cp wrote through";
      EXPECT_EQ(written_state(at["target"]), want);
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto& e : fs::directory_iterator(at["target"].parent_path())) ++entries;
      EXPECT_EQ(entries, kind == "link" ? 2u : 1u) << "nothing is left beside it";
    }
  }
}

}  // namespace
}  // namespace bq::test
