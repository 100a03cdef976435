// The entry commands through the bridge on the local, WSL, SSH command and built-in SFTP routes, in scratch trees of
// hostile names: each command changes exactly the entry it names (the whole scratch compared before
// and after), no name runs anything, and refusals leave everything as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <fstream>
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/filer_scratch.hpp"
#include "support/hostile_tree.hpp"
#include "support/served_app.hpp"
#include "support/sshd_fixture.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* const kRoutes[] = {"local", "wsl", "ssh", "builtin"};

// Names that quoting must keep whole; the ones with "pwned" would leave a file behind if run.
const char* const kNewNames[] = {"$(touch pwned)", "`touch pwned`", "-rf", "it's new", "line\nfeed", "x -> y", " lead ",
                                 "semi;touch pwned"};

std::string with_mode(std::string desc, const char* mode) {
  const auto at = desc.find(' ') + 1;
  return desc.replace(at, 4, mode);
}

// The description with another "uid:gid" (the word after the mode).
std::string with_owner(std::string desc, const std::string& owner) {
  const auto at = desc.find(' ', desc.find(' ') + 1) + 1;
  return desc.replace(at, desc.find(' ', at) - at, owner);
}

// The entry's permission bits as the properties dialog sends them: four octal digits.
std::string mode_of(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return fmt::format("{:04o}", st.st_mode & 07777);
}

class FilerEntryCommands : public FilerRoutesTest {
protected:
  // Runs `cmd` on every route in a fresh scratch (after `prepare`, when given) and compares the whole
  // scratch with `expected`.
  void run_row(const std::string& cmd, const std::function<Json(const fs::path& tree)>& args,
               const std::function<void(TreeSnapshot&)>& expected,
               const std::function<void(const fs::path& tree)>& prepare = {}) {
    for (const std::string route : kRoutes) {
      if (route == "builtin" && skip_builtin_) continue;
      SCOPED_TRACE(route);
      const auto dir = next_scratch();
      if (prepare) prepare(dir / "tree");
      auto want = snapshot_tree(dir);
      expected(want);
      auto r = call(cmd, route, args(dir / "tree"));
      ASSERT_TRUE(r.has_value());
      EXPECT_TRUE(r->ok) << r->value.dump();
      EXPECT_TRUE(r->value.is_null());
      expect_tree(snapshot_tree(dir), want);
      expect_nothing_ran();
    }
  }
  bool skip_builtin_ = false;
};

TEST_F(FilerEntryCommands, MkdirMakesOneFolderOfEachName) {
  for (const std::string name : kNewNames) {
    SCOPED_TRACE(name);
    run_row("filer_mkdir", [&](const fs::path& tree) { return Json{{"path", tree.string()}, {"name", name}}; },
            [&](TreeSnapshot& t) { t["tree/" + name] = "dir *"; });
  }
  // A trailing "/" on the folder does not double.
  run_row("filer_mkdir", [&](const fs::path& tree) { return Json{{"path", tree.string() + "//"}, {"name", "n"}}; },
          [&](TreeSnapshot& t) { t["tree/n"] = "dir *"; });
}

TEST_F(FilerEntryCommands, TouchMakesEmptyFilesAndKeepsExistingOnes) {
  for (const std::string name : kNewNames) {
    SCOPED_TRACE(name);
    run_row("filer_touch", [&](const fs::path& tree) { return Json{{"path", tree.string()}, {"name", name}}; },
            [&](TreeSnapshot& t) { t["tree/" + name] = "file *"; });
  }
  for (const std::string name : {"two  spaces", "-dash", "it's", "sub dir"}) {
    SCOPED_TRACE(name);
    skip_builtin_ = name == "sub dir";  // the built-in route opens the name as a file: a folder is an error
    run_row("filer_touch", [&](const fs::path& tree) { return Json{{"path", tree.string()}, {"name", name}}; },
            [](TreeSnapshot&) {});
  }
  const auto dir = next_scratch();
  const auto before = snapshot_tree(dir);
  auto folder = call("filer_touch", "builtin", {{"path", (dir / "tree").string()}, {"name", "sub dir"}});
  ASSERT_TRUE(folder.has_value());
  EXPECT_FALSE(folder->ok);
  EXPECT_TRUE(folder->value.get<std::string>().starts_with("Builtin SFTP: ")) << folder->value.dump();
  expect_tree(snapshot_tree(dir), before);
}

TEST_F(FilerEntryCommands, RenameMovesOneEntryWithEverythingBelowIt) {
  const std::pair<std::string, std::string> rows[] = {
      {"it's", "$(touch pwned) 2"}, {"-dash", "-rf"},        {"sub dir", "new\nname"},
      {"link -> x", "`touch pwned`"}, {" lead", "it's new"}, {"$(touch pwned) old", "plain"},
  };
  for (const auto& [from, to] : rows) {
    SCOPED_TRACE(from + " to " + to);
    run_row("filer_rename",
            [&](const fs::path& tree) { return Json{{"path", tree.string() + "/"}, {"oldName", from}, {"newName", to}}; },
            [&](TreeSnapshot& t) { move_keys(t, "tree/" + from, "tree/" + to); });
  }
}

TEST_F(FilerEntryCommands, DeleteRemovesOneEntryAndNeverFollowsALink) {
  for (const std::string name : {"it's", "-dash", "sub dir", "link -> x", "new\nline", "$(touch pwned) old", "dangling"}) {
    SCOPED_TRACE(name);
    run_row("filer_delete", [&](const fs::path& tree) { return Json{{"path", (tree / name).string()}}; },
            [&](TreeSnapshot& t) { erase_keys(t, "tree/" + name); });
  }
}

TEST_F(FilerEntryCommands, ChmodSetsTheBitsAndOwnerOfOneEntry) {
  struct Row { const char* name; const char* mode; };
  for (const auto& row : {Row{"it's", "0600"}, Row{"-dash", "0755"}, Row{"sub dir", "1777"}, Row{"two  spaces", "4750"}}) {
    SCOPED_TRACE(row.name);
    run_row("filer_chmod",
            [&](const fs::path& tree) { return Json{{"path", (tree / row.name).string()}, {"mode", row.mode}, {"owner", nullptr}}; },
            [&](TreeSnapshot& t) { auto& e = t["tree/" + std::string(row.name)]; e = with_mode(e, row.mode); });
  }
  // The owner step: the login user may give an entry to itself; root (the local routes here) to anyone.
  // Numeric ids, since the served app sees only its own user's passwd entry. Run as root, the test
  // first hands the entry's group to another one, so the step has something to change back; the
  // mode step comes first and stays.
  struct stat owner {};
  ::stat(sshd_.work_dir().c_str(), &owner);
  const std::string self = fmt::format("{}:{}", owner.st_uid, owner.st_gid);
  const bool root = ::geteuid() == 0;
  for (const std::string name : {"it's", "-dash"}) {
    SCOPED_TRACE(name);
    run_row(
        "filer_chmod",
        [&](const fs::path& tree) { return Json{{"path", (tree / name).string()}, {"mode", "0640"}, {"owner", self}}; },
        [&](TreeSnapshot& t) { auto& e = t["tree/" + name]; e = with_owner(with_mode(e, "0640"), self); },
        [&](const fs::path& tree) {
          if (root) {
            ASSERT_EQ(::lchown((tree / name).c_str(), owner.st_uid, 65534), 0);
          }
        });
  }
  // No mode (the page did not know one): the owner step alone, the mode left as it was on every route.
  run_row(
      "filer_chmod",
      [&](const fs::path& tree) { return Json{{"path", (tree / "-dash").string()}, {"mode", nullptr}, {"owner", self}}; },
      [&](TreeSnapshot& t) { auto& e = t["tree/-dash"]; e = with_owner(with_mode(e, "0751"), self); },
      [&](const fs::path& tree) {
        if (root) {
          ASSERT_EQ(::lchown((tree / "-dash").c_str(), owner.st_uid, 65534), 0);
        }
        ASSERT_EQ(::chmod((tree / "-dash").c_str(), 0751), 0);
      });
  if (::geteuid() == 0) {
    for (const std::string route : {"local", "wsl"}) {
      const auto dir = next_scratch();
      auto r = call("filer_chmod", route, {{"path", (dir / "tree" / "-dash").string()}, {"mode", "0644"}, {"owner", "65534:65534"}});
      ASSERT_TRUE(r && r->ok) << (r ? r->value.dump() : "no answer");
      struct stat st {};
      ASSERT_EQ(::lstat((dir / "tree" / "-dash").c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 65534u) << route;
    }
  }
}

TEST_F(FilerEntryCommands, RefusalsLeaveEverythingAsItWas) {
  struct Row {
    const char* name;
    const char* cmd;
    std::function<Json(const fs::path& tree, const std::string& route)> args;
    const char* error;  // a part of the error text
  };
  const auto del = [](std::string p) { return [p](const fs::path&, const std::string&) { return Json{{"path", p}}; }; };
  const auto del_in = [](std::string suffix) {
    return [suffix](const fs::path& tree, const std::string&) { return Json{{"path", tree.string() + suffix}}; };
  };
  const auto chown_to = [](std::string owner) {
    return [owner](const fs::path& tree, const std::string&) {
      return Json{{"path", (tree / "it's").string()}, {"mode", mode_of(tree / "it's")}, {"owner", owner}};
    };
  };
  const auto rename_to = [](std::string to) {
    return [to](const fs::path& tree, const std::string&) { return Json{{"path", tree.string()}, {"oldName", "it's"}, {"newName", to}}; };
  };
  const auto in_tree = [](std::string name) {
    return [name](const fs::path& tree, const std::string&) { return Json{{"path", (tree / "sub dir").string()}, {"name", name}}; };
  };
  const std::string home = home_.string(), remote_home = sshd_.user_home().string();
  const Row rows[] = {
      {"delete nothing", "filer_delete", del(""), "Refusing"},
      {"delete the root", "filer_delete", del("/"), "Refusing"},
      {"delete the root twice", "filer_delete", del("//"), "Refusing"},
      {"delete home shorthand", "filer_delete", del("~"), "Refusing"},
      {"delete home shorthand with slash", "filer_delete", del("~/"), "Refusing"},
      {"delete dot", "filer_delete", del("."), "Refusing"},
      {"delete dot dot", "filer_delete", del(".."), "Refusing"},
      {"delete a trailing slash", "filer_delete", del_in("/"), "Refusing"},
      {"delete a trailing dot", "filer_delete", del_in("/."), "Refusing"},
      {"delete a trailing dot dot", "filer_delete", del_in("/sub dir/.."), "Refusing"},
      {"delete the home directory", "filer_delete",
       [&](const fs::path&, const std::string& route) {
         return Json{{"path", route == "ssh" || route == "builtin" ? remote_home : home}};
       },
       "Refusing"},
      {"delete a missing entry", "filer_delete", del_in("/no such"), "No such file or directory"},
      {"rename onto a file", "filer_rename", rename_to("two  spaces"), "File exists"},
      {"rename onto a folder", "filer_rename", rename_to("sub dir"), "File exists"},
      {"rename onto a link", "filer_rename", rename_to("link -> x"), "File exists"},
      {"rename onto a dangling link", "filer_rename", rename_to("dangling"), "File exists"},
      {"rename a missing entry", "filer_rename",
       [](const fs::path& tree, const std::string&) { return Json{{"path", tree.string()}, {"oldName", "gone"}, {"newName", "new"}}; },
       "No such file or directory"},
      {"mkdir under a file", "filer_mkdir",
       [](const fs::path& tree, const std::string&) { return Json{{"path", (tree / "it's").string()}, {"name", "x"}}; }, "Not a directory"},
      // A name that is the folder itself or its parent makes nothing on any route.
      {"mkdir without a name", "filer_mkdir", in_tree(""), "File exists"},
      {"mkdir dot", "filer_mkdir", in_tree("."), "File exists"},
      {"mkdir dot dot", "filer_mkdir", in_tree(".."), "File exists"},
      {"touch without a name", "filer_touch", in_tree(""), "Is a directory"},
      {"touch dot", "filer_touch", in_tree("."), "Is a directory"},
      {"touch dot dot", "filer_touch", in_tree(".."), "Is a directory"},
      {"touch in a missing folder", "filer_touch",
       [](const fs::path& tree, const std::string&) { return Json{{"path", (tree / "gone").string()}, {"name", "x"}}; },
       "No such file or directory"},
      {"chmod a missing entry", "filer_chmod",
       [](const fs::path& tree, const std::string&) { return Json{{"path", (tree / "gone").string()}, {"mode", "0644"}, {"owner", nullptr}}; },
       "No such file or directory"},
      {"chmod with a bad mode", "filer_chmod",
       [](const fs::path& tree, const std::string&) { return Json{{"path", (tree / "it's").string()}, {"mode", "9z"}, {"owner", nullptr}}; },
       "invalid mode"},
      // The mode step sets the bits the entry has, so only the owner step could change anything. An
      // owner that looks like an option stays an operand.
      {"chown to a user that runs nothing", "filer_chmod", chown_to("$(touch pwned)"), "invalid user"},
      {"chown to an owner like an option", "filer_chmod", chown_to("-R"), "invalid user"},
  };
  for (const std::string route : kRoutes) {
    SCOPED_TRACE(route);
    const auto dir = next_scratch();
    const auto before = snapshot_tree(dir);
    const auto home_before = snapshot_tree(home_);
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      auto r = call(row.cmd, route, row.args(dir / "tree", route));
      ASSERT_TRUE(r.has_value());
      ASSERT_FALSE(r->ok);
      // The built-in route reports the SFTP server's status in its own words, and finds out a name
      // that is taken where the server says only "Failure"; `chown` speaks for itself.
      std::string error = row.error;
      if (route == "builtin" && error != "Refusing" && error != "invalid user" && error != "File exists") {
        error = error == "invalid mode" ? "Invalid chmod mode" : "Builtin SFTP: ";
      }
      EXPECT_NE(r->value.get<std::string>().find(error), std::string::npos) << r->value.dump();
    }
    expect_tree(snapshot_tree(dir), before);
    expect_tree(snapshot_tree(home_), home_before);
    EXPECT_TRUE(fs::exists(sshd_.user_home()));
  }
  expect_nothing_ran();
}

// A folder the route's user may not write: every change inside it fails and nothing changes. Root
// writes anywhere, so the local routes take part only when the tests run as another user.
TEST_F(FilerEntryCommands, CommandsFailInAReadOnlyFolder) {
  for (const std::string route : kRoutes) {
    const bool remote = route == "ssh" || route == "builtin";
    if (!remote && ::geteuid() == 0) continue;
    if (remote && sshd_.user() == "root") continue;
    SCOPED_TRACE(route);
    const auto dir = next_scratch();
    const auto ro = dir / "tree" / "sub dir";
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::others_read |
                            fs::perms::group_exec | fs::perms::others_exec);
    const auto before = snapshot_tree(dir);
    const std::pair<const char*, Json> calls[] = {
        {"filer_mkdir", {{"path", ro.string()}, {"name", "x"}}},
        {"filer_touch", {{"path", ro.string()}, {"name", "x"}}},
        {"filer_rename", {{"path", ro.string()}, {"oldName", "inner"}, {"newName", "x"}}},
        {"filer_delete", {{"path", (ro / "inner").string()}}},
    };
    for (const auto& [cmd, args] : calls) {
      SCOPED_TRACE(cmd);
      auto r = call(cmd, route, args);
      ASSERT_TRUE(r.has_value());
      EXPECT_FALSE(r->ok);
      EXPECT_NE(r->value.get<std::string>().find("Permission denied"), std::string::npos) << r->value.dump();
    }
    expect_tree(snapshot_tree(dir), before);
  }
}

// "~" is the home directory on the local routes; the remote command line keeps it a plain name.
TEST_F(FilerEntryCommands, HomeShorthandOnEachRoute) {
  for (const std::string route : {"local", "wsl"}) {
    SCOPED_TRACE(route);
    auto made = call("filer_mkdir", route, {{"path", "~"}, {"name", "it's here"}});
    ASSERT_TRUE(made && made->ok) << (made ? made->value.dump() : "no answer");
    EXPECT_TRUE(fs::is_directory(home_ / "it's here"));
    auto renamed = call("filer_rename", route, {{"path", "~/"}, {"oldName", "it's here"}, {"newName", "$(touch pwned)"}});
    ASSERT_TRUE(renamed && renamed->ok) << (renamed ? renamed->value.dump() : "no answer");
    auto gone = call("filer_delete", route, {{"path", "~/$(touch pwned)"}});
    ASSERT_TRUE(gone && gone->ok) << (gone ? gone->value.dump() : "no answer");
    EXPECT_FALSE(fs::exists(home_ / "$(touch pwned)"));
    EXPECT_TRUE(fs::is_directory(home_));
  }
  expect_nothing_ran();
}

// On the built-in route a failing owner step names chown's status and first line, and leaves the mode
// that the first step set.
TEST_F(FilerEntryCommands, BuiltinOwnerFailureKeepsTheModeAndUnknownPaneTypesAreRefused) {
  const auto dir = next_scratch();
  const auto entry = dir / "tree" / "it's";
  const auto before = describe_entry(entry);
  auto owner = call("filer_chmod", "builtin", {{"path", entry.string()}, {"mode", "0640"}, {"owner", "0:0"}});
  ASSERT_TRUE(owner.has_value());
  EXPECT_FALSE(owner->ok);
  const auto text = owner->value.get<std::string>();
  EXPECT_TRUE(text.starts_with("The remote command failed with exit status 1: chown: ")) << text;
  EXPECT_NE(text.find("Operation not permitted"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  EXPECT_EQ(describe_entry(entry), with_mode(before, "0640"));
  auto refused = call("filer_chmod", "local", {{"path", "/tmp"}, {"mode", "0755"}, {"owner", nullptr}, {"paneType", "Local"}});
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->value, "Unknown paneType: Local, shellType: bash");
}

}  // namespace
}  // namespace bq::test
