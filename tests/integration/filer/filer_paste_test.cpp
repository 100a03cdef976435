// Copy, move and the conflict checks through the bridge on the local, WSL, SSH command and built-in
// SFTP routes, in scratch trees of hostile names: what arrives is identical to what was pasted (kinds,
// contents and link targets), nothing else changes, refusals touch nothing, and a check never takes a
// failure for an absent name.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/filer_scratch.hpp"
#include "support/served_app.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_files.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* const kRoutes[] = {"local", "wsl", "ssh", "builtin"};

class FilerPaste : public FilerRoutesTest {
protected:
  // A scratch with an empty folder "dest" beside the tree.
  fs::path fresh_scratch() {
    const auto dir = next_scratch();
    fs::create_directory(dir / "dest");
    struct stat owner {};
    ::stat(dir.c_str(), &owner);
    ::lchown((dir / "dest").c_str(), owner.st_uid, owner.st_gid);
    return dir;
  }

  static Json paths(const fs::path& tree, std::initializer_list<const char*> names) {
    Json out = Json::array();
    for (const auto* n : names) out.push_back((tree / n).string());
    return out;
  }

  struct Row {
    const char* name;
    std::function<void(const fs::path& dir)> prepare;  // owned by root here: fine for reading and replacing
    std::function<Json(const fs::path& dir)> args;
    std::function<void(TreeSnapshot&)> expected;
  };

  void run_rows(const char* cmd, const std::vector<Row>& rows) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      for (const std::string route : kRoutes) {
        SCOPED_TRACE(route);
        const auto dir = fresh_scratch();
        if (row.prepare) {
          row.prepare(dir);
          struct stat owner {};
          ::stat(dir.c_str(), &owner);
          chown_tree(dir / "dest", owner.st_uid, owner.st_gid);
        }
        auto want = without_owners(snapshot_tree(dir));
        row.expected(want);
        auto r = call(cmd, route, row.args(dir));
        ASSERT_TRUE(r.has_value());
        EXPECT_TRUE(r->ok) << r->value.dump();
        expect_tree(without_owners(snapshot_tree(dir)), want);
        expect_nothing_ran();
      }
    }
  }

};

const auto kLinkAtTarget = [](const fs::path& dir) { fs::create_symlink("../outside/keep", dir / "dest" / "it's"); };
const auto kFolderLinkAtTarget = [](const fs::path& dir) { fs::create_directory_symlink("../outside", dir / "dest" / "sub dir"); };
const auto kFileAtTarget = [](const fs::path& dir) { std::ofstream(dir / "dest" / "it's") << "old content"; };

TEST_F(FilerPaste, CopiesArriveIdentical) {
  const auto into_dest = [](std::initializer_list<const char*> names) {
    return [names](const fs::path& dir) { return Json{{"srcPaths", paths(dir / "tree", names)}, {"destDir", (dir / "dest").string() + "/"}}; };
  };
  const auto copied = [](std::initializer_list<const char*> names) {
    return [names](TreeSnapshot& t) {
      for (const auto* n : names) copy_keys(t, std::string("tree/") + n, std::string("dest/") + n);
    };
  };
  run_rows("filer_copy_items",
           {
               {"files with hostile names", nullptr, into_dest({"it's", "-dash", "new\nline", "$(touch pwned) old", " lead"}),
                copied({"it's", "-dash", "new\nline", "$(touch pwned) old", " lead"})},
               {"a folder with a link out of it", nullptr, into_dest({"sub dir"}), copied({"sub dir"})},
               {"links, a dangling one too", nullptr, into_dest({"link -> x", "dangling"}), copied({"link -> x", "dangling"})},
               {"an empty folder", nullptr, into_dest({"empty"}), copied({"empty"})},
               {"over an existing file", kFileAtTarget, into_dest({"it's"}), copied({"it's"})},
               // As `cp` writes it: the link stays, and the file it names takes the content.
               {"over a link, through it", kLinkAtTarget, into_dest({"it's"}),
                [](TreeSnapshot& t) { t["outside/keep"] = t["tree/it's"]; }},
               {"a folder over a link to a folder", kFolderLinkAtTarget, into_dest({"sub dir"}),
                [](TreeSnapshot& t) { erase_keys(t, "dest/sub dir"); copy_keys(t, "tree/sub dir", "dest/sub dir"); }},
           });
}

TEST_F(FilerPaste, MovesArriveIdentical) {
  const auto into_dest = [](std::initializer_list<const char*> names) {
    return [names](const fs::path& dir) { return Json{{"srcPaths", paths(dir / "tree", names)}, {"destDir", (dir / "dest").string()}}; };
  };
  const auto moved = [](std::initializer_list<const char*> names) {
    return [names](TreeSnapshot& t) {
      for (const auto* n : names) {
        erase_keys(t, std::string("dest/") + n);
        move_keys(t, std::string("tree/") + n, std::string("dest/") + n);
      }
    };
  };
  run_rows("filer_move_items",
           {
               {"files with hostile names", nullptr, into_dest({"it's", "-dash", "new\nline", "$(touch pwned) old"}),
                moved({"it's", "-dash", "new\nline", "$(touch pwned) old"})},
               {"a folder with a link out of it", nullptr, into_dest({"sub dir"}), moved({"sub dir"})},
               {"links and an empty folder", nullptr, into_dest({"link -> x", "dangling", "empty"}), moved({"link -> x", "dangling", "empty"})},
               {"over an existing file", kFileAtTarget, into_dest({"it's"}), moved({"it's"})},
               {"over a link", kLinkAtTarget, into_dest({"it's"}), moved({"it's"})},
               {"a folder over an empty folder", [](const fs::path& dir) { fs::create_directory(dir / "dest" / "sub dir"); },
                into_dest({"sub dir"}), moved({"sub dir"})},
           });
}

TEST_F(FilerPaste, RefusalsAndFailuresTouchNothing) {
  struct Row { const char* name; const char* cmd; std::function<Json(const fs::path& tree)> args; const char* error; };
  const auto paste = [](std::initializer_list<const char*> names, std::string dest) {
    return [names, dest](const fs::path& tree) { return Json{{"srcPaths", paths(tree, names)}, {"destDir", (tree / dest).string()}}; };
  };
  const Row rows[] = {
      {"copy into the folder it came from", "filer_copy_items", paste({"it's"}, "."), "onto itself"},
      {"move into the folder it came from", "filer_move_items", paste({"it's"}, "."), "onto itself"},
      {"copy a folder into itself", "filer_copy_items", paste({"sub dir"}, "sub dir"), "into itself"},
      {"move a folder into itself", "filer_move_items", paste({"sub dir"}, "sub dir"), "into itself"},
      {"copy a folder below itself, the first entry fine", "filer_copy_items", paste({"-dash", "sub dir"}, "sub dir//"), "into itself"},
      {"move a folder below itself, the first entry fine", "filer_move_items", paste({"-dash", "sub dir"}, "sub dir/."), "into itself"},
      {"copy a missing entry", "filer_copy_items", paste({"gone"}, "sub dir"), "No such file or directory"},
      {"move a missing entry", "filer_move_items", paste({"gone"}, "sub dir"), "No such file or directory"},
      {"copy a folder over a file", "filer_copy_items",
       [](const fs::path& tree) { return Json{{"srcPaths", paths(tree / "sub dir", {"out link"})}, {"destDir", (tree / "it's").string()}}; },
       "Not a directory"},
  };
  for (const std::string route : kRoutes) {
    SCOPED_TRACE(route);
    const auto dir = fresh_scratch();
    const auto before = snapshot_tree(dir);
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      auto r = call(row.cmd, route, row.args(dir / "tree"));
      ASSERT_TRUE(r.has_value());
      ASSERT_FALSE(r->ok);
      EXPECT_NE(r->value.get<std::string>().find(row.error), std::string::npos) << r->value.dump();
    }
    expect_tree(snapshot_tree(dir), before);
  }
}

// The built-in route copies a whole tree as `cp` does on the SSH command route, for the same user
// and umask: kinds, contents, link texts, modes and owners alike.
TEST_F(FilerPaste, BuiltinCopiesMatchWhatCpMakesOnTheSameHost) {
  const auto dir = fresh_scratch();
  const auto tree = dir / "tree";
  add_mode_entries(tree / "modes");
  struct stat owner {};
  ::stat(dir.c_str(), &owner);
  for (const char* route : {"ssh", "builtin"}) {
    fs::create_directory(dir / route);
    ::lchown((dir / route).c_str(), owner.st_uid, owner.st_gid);
    auto r = call("filer_copy_items", route, {{"srcPaths", Json::array({tree.string()})}, {"destDir", (dir / route).string()}});
    ASSERT_TRUE(r && r->ok) << route << ": " << (r ? r->value.dump() : "no answer");
  }
  expect_tree(snapshot_tree(dir / "builtin"), snapshot_tree(dir / "ssh"));
  EXPECT_TRUE(describe_entry(dir / "builtin" / "tree" / "modes" / "read only").starts_with("dir 0555"));
}

// A target that is a hard link of the source: a rename between two names of one file succeeds and
// changes nothing, so a paste that answers ok must have done its work, and one refused (as `mv` and
// `cp` refuse it) leaves both names as they were.
TEST_F(FilerPaste, APasteOntoAHardLinkOfItselfIsDoneOrRefused) {
  for (const char* cmd : {"filer_move_items", "filer_copy_items"}) {
    SCOPED_TRACE(cmd);
    const bool move = std::string_view(cmd) == "filer_move_items";
    for (const std::string route : kRoutes) {
      SCOPED_TRACE(route);
      const auto dir = fresh_scratch();
      const auto source = dir / "tree" / "it's", target = dir / "dest" / "it's";
      fs::create_hard_link(source, target);
      const auto content = read_file(source);
      ASSERT_FALSE(content.empty());
      auto r = call(cmd, route, {{"srcPaths", Json::array({source.string()})}, {"destDir", (dir / "dest").string()}});
      ASSERT_TRUE(r.has_value());
      // Every route refuses the move, as mv does, and so do cp's routes the copy; the built-in route
      // copies for real, a new file in the link's place.
      if (move || route != "builtin") {
        ASSERT_FALSE(r->ok);
        EXPECT_NE(r->value.get<std::string>().find("onto itself"), std::string::npos) << r->value.dump();
      }
      if (!r->ok || !move) EXPECT_EQ(read_file(source), content) << "the source stays";
      if (r->ok && move) EXPECT_FALSE(fs::exists(fs::symlink_status(source))) << "an answered move moved";
      EXPECT_EQ(read_file(target), content);
    }
  }
}

// A folder the route's user may not write: the copy fails and says so.
TEST_F(FilerPaste, CopyIntoAReadOnlyFolderIsAnError) {
  for (const std::string route : kRoutes) {
    if (route != "ssh" && ::geteuid() == 0) continue;
    if ((route == "ssh" || route == "builtin") && sshd_.user() == "root") continue;
    SCOPED_TRACE(route);
    const auto dir = fresh_scratch();
    fs::permissions(dir / "dest", fs::perms::owner_read | fs::perms::owner_exec);
    const auto before = snapshot_tree(dir);
    for (const char* cmd : {"filer_copy_items", "filer_move_items"}) {
      auto r = call(cmd, route, {{"srcPaths", paths(dir / "tree", {"it's"})}, {"destDir", (dir / "dest").string()}});
      ASSERT_TRUE(r.has_value());
      EXPECT_FALSE(r->ok);
      EXPECT_NE(r->value.get<std::string>().find("Permission denied"), std::string::npos) << r->value.dump();
    }
    expect_tree(snapshot_tree(dir), before);
  }
}

TEST_F(FilerPaste, ChecksNameExactlyTheExistingTargets) {
  for (const std::string route : {"local", "wsl", "ssh", "builtin"}) {
    SCOPED_TRACE(route);
    const auto dir = fresh_scratch();
    const auto tree = dir / "tree";
    const auto dest = dir / "dest";
    std::ofstream(dest / "it's") << "x";
    std::ofstream(dest / "sub dir") << "a file where a folder is pasted";
    fs::create_symlink("nowhere", dest / "dangling");
    fs::create_directory(dest / "empty");
    fs::create_directory(dest / "-dash");

    auto copy = call("check_existing_copy_items", route,
                     {{"srcPaths", paths(tree, {"it's", "$(touch pwned) old", "sub dir", "dangling", "new\nline", "empty"})},
                      {"destDir", dest.string() + "//"}});
    ASSERT_TRUE(copy && copy->ok) << (copy ? copy->value.dump() : "no answer");
    EXPECT_EQ(copy->value, Json::array({"it's", "sub dir", "dangling", "empty"}));

    auto one = call("check_existing_upload_file", route, {{"localPath", "/x"}, {"remotePath", (dest / "dangling").string()}});
    ASSERT_TRUE(one && one->ok) << (one ? one->value.dump() : "no answer");
    EXPECT_EQ(one->value, true);
    auto none = call("check_existing_upload_file", route, {{"localPath", "/x"}, {"remotePath", (dest / "$(touch pwned)").string()}});
    ASSERT_TRUE(none && none->ok) << (none ? none->value.dump() : "no answer");
    EXPECT_EQ(none->value, false);

    // A local folder conflicts only with a folder of its name; a file with anything of its name.
    auto items = call("check_existing_upload_items", route,
                      {{"localPaths", paths(tree, {"sub dir", "empty", "-dash", "it's", "two  spaces", ".."})}, {"remoteDir", dest.string()}});
    ASSERT_TRUE(items && items->ok) << (items ? items->value.dump() : "no answer");
    EXPECT_EQ(items->value, Json::array({"empty", "-dash", "it's"}));
    expect_nothing_ran();
  }
}

// A host that is down and a login that is refused: every check fails, never answers "absent", on the
// SSH command route; a host that is down on the built-in session too (a refused login there asks the
// page for a password instead).
TEST_F(FilerPaste, ChecksOfADeadHostOrARefusedLoginAreErrors) {
  std::ofstream(home_ / ".ssh" / "config", std::ios::app)
      << "Host dead\n  HostName 127.0.0.1\n  Port 1\n  BatchMode yes\n"
      << "Host refused\n  HostName 127.0.0.1\n  Port " << sshd_.port() << "\n  User nosuchuser\n  BatchMode yes\n"
      << "  UserKnownHostsFile " << (home_ / ".ssh" / "known_hosts").string() << "\n";
  for (const auto& [host, backend] : {std::pair{"dead", "scp"}, {"refused", "scp"}, {"dead", "builtin"}}) {
    SCOPED_TRACE(std::string(host) + " " + backend);
    set_backend(*page_, backend);
    const Json pane = {{"paneId", 4}, {"paneType", "SftpFiler"}, {"shellType", ""}, {"host", host}};
    const std::pair<const char*, Json> calls[] = {
        {"check_existing_upload_file", {{"localPath", "/x"}, {"remotePath", "/tmp"}}},
        {"check_existing_upload_items", {{"localPaths", Json::array({"/tmp"})}, {"remoteDir", "/"}}},
        {"check_existing_copy_items", {{"srcPaths", Json::array({"/etc/hostname"})}, {"destDir", "/etc"}}},
    };
    for (auto [cmd, args] : calls) {
      SCOPED_TRACE(cmd);
      for (auto& [k, v] : pane.items()) args[k] = v;
      auto r = page_->call(cmd, args, 60s);
      ASSERT_TRUE(r.has_value());
      EXPECT_FALSE(r->ok) << r->value.dump();
      // The built-in route answers with the connection's own sentence.
      if (std::string(backend) == "scp") EXPECT_TRUE(r->value.get<std::string>().starts_with("SSH check failed: ")) << r->value.dump();
      else EXPECT_NE(r->value.get<std::string>().find(std::string("(") + host + ")"), std::string::npos) << r->value.dump();
    }
  }
}

TEST_F(FilerPaste, DownloadCheckTestsTheTargetsTheDownloadWrites) {
  const auto save = root_.path() / "downloads";
  fs::create_directories(save / "a" / "b");
  std::ofstream(save / "a" / "b" / "deep.txt") << "x";
  std::ofstream(save / "top.txt") << "x";
  fs::create_symlink("nowhere", save / "dangling");
  std::ofstream(root_.path() / "escaped") << "outside the download folder";
  const Json remote = Json::array({"/srv/base/top.txt", "/srv/base/a/b/deep.txt", "/srv/base/missing", "/srv/other/top.txt",
                                   "/srv/base/../escaped", "/srv/base/dangling", "/srv/base//./a/b/deep.txt", "/srv/base"});
  auto r = page_->call("check_existing_download_files", {{"remotePaths", remote}, {"saveToDir", save.string()}, {"basePath", "/srv/base/"}});
  ASSERT_TRUE(r && r->ok) << (r ? r->value.dump() : "no answer");
  EXPECT_EQ(r->value, Json::array({"top.txt", "deep.txt", "dangling", "deep.txt", "downloads"}));
}

// Many entries on the SSH command route are tested by one `ssh` child.
TEST(FilerPasteChecks, ManyEntriesTakeOneSshChild) {
  TempDir root;
  const auto home = root.path() / "home";
  const auto bin = root.path() / "bin";
  const auto log = root.path() / "ssh-runs";
  fs::create_directories(bin);
  {
    std::ofstream script(bin / "ssh");
    script << "#!/bin/sh\necho run >> '" << log.string() << "'\nexec /usr/bin/ssh \"$@\"\n";
  }
  fs::permissions(bin / "ssh", fs::perms::owner_all);
  Sshd sshd;
  sshd.write_client_home(home, "web");
  ServedApp app(with_home(home, {{"PATH", bin.string() + ":" + std::getenv("PATH")}}));
  BridgeClient page(app.port(), app.token());
  set_backend(page, "scp");
  const auto dest = sshd.work_dir();
  std::ofstream(dest / "e3") << "x";
  std::ofstream(dest / "e7") << "x";
  Json sources = Json::array();
  for (int i = 0; i < 10; ++i) sources.push_back("/elsewhere/e" + std::to_string(i));

  auto r = page.call("check_existing_copy_items", pane_args("ssh", {{"srcPaths", sources}, {"destDir", dest.string()}}), 60s);
  ASSERT_TRUE(r && r->ok) << (r ? r->value.dump() : "no answer");
  EXPECT_EQ(r->value, Json::array({"e3", "e7"}));
  std::ifstream in(log);
  int runs = 0;
  for (std::string line; std::getline(in, line);) ++runs;
  // One child for the ten entries, after the pane's one question of what the account runs; the
  // pane's next check asks only its own.
  EXPECT_EQ(runs, 2);
  auto again = page.call("check_existing_copy_items", pane_args("ssh", {{"srcPaths", sources}, {"destDir", dest.string()}}), 60s);
  ASSERT_TRUE(again && again->ok) << (again ? again->value.dump() : "no answer");
  std::ifstream in_again(log);
  runs = 0;
  for (std::string line; std::getline(in_again, line);) ++runs;
  EXPECT_EQ(runs, 3);
}

}  // namespace
}  // namespace bq::test
