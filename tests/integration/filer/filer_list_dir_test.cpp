// File-pane listings through the bridge, as the page asks for them: a served brisquel, real files,
// the real `ls` and `ssh`.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/loopback.hpp"
#include "support/process_probe.hpp"
#include "support/filer_scratch.hpp"
#include "support/hostile_tree.hpp"
#include "support/route_support.hpp"
#include "support/served_app.hpp"
#include "support/sshd_fixture.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

Json target(const char* pane_type, const char* shell_type, const std::string& path, Json host = nullptr,
            Json pane_id = nullptr) {
  return Json{{"paneId", pane_id}, {"paneType", pane_type}, {"shellType", shell_type}, {"path", path}, {"host", host}};
}

// What every route must agree on: names, kinds and sizes, in order.
std::vector<std::string> summary(const Json& listing) {
  std::vector<std::string> out;
  for (const auto& e : listing.at("entries")) {
    out.push_back(e.at("name").get<std::string>() + (e.at("is_dir").get<bool>() ? " dir" : "") +
                  (e.at("is_symlink").get<bool>() ? " link" : "") + " " + std::to_string(e.at("size").get<std::uint64_t>()));
  }
  return out;
}

// Processes of this machine whose command line holds `needle`.
std::vector<std::string> processes_naming(const std::string& needle) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto cmdline = proc_text(std::stoi(name), "cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(needle) != std::string::npos) found.push_back(name + ": " + cmdline);
  }
  return found;
}

TEST(FilerListDir, LocalAndWslRoutesListTheSameTree) {
  ServedApp app;
  BridgeClient page(app.port(), app.token());
  TempDir dir;
  make_hostile_tree(dir.path());

  auto local = page.call("filer_list_dir", target("LocalFiler", "bash", dir.path().string()));
  ASSERT_TRUE(local && local->ok) << (local ? local->value.dump() : "no answer");
  auto wsl = page.call("filer_list_dir", target("LocalFiler", "wsl", dir.path().string()));
  ASSERT_TRUE(wsl && wsl->ok) << (wsl ? wsl->value.dump() : "no answer");

  // A directory's size is 0 on the local route and what `ls` says on the others.
  EXPECT_EQ(summary(local->value), hostile_tree_rows("0"));
  EXPECT_EQ(summary(wsl->value), hostile_tree_rows("4096"));
  EXPECT_EQ(local->value.at("path"), dir.path().string());
  EXPECT_EQ(wsl->value.at("path"), dir.path().string());
  EXPECT_TRUE(wsl->value.at("error").is_null());
  // Keys in the record's order.
  EXPECT_EQ(local->value.at("entries").at(0).dump().substr(0, 9), "{\"name\":\"");
}

TEST(FilerListDir, BadCallsAreRefusedAndStartNothing) {
  // An `ssh` on PATH that only records that it ran.
  TempDir bin;
  const auto marker = bin.path() / "ssh-ran";
  {
    std::ofstream script(bin.path() / "ssh");
    script << "#!/bin/sh\ntouch '" << marker.string() << "'\nexit 1\n";
  }
  fs::permissions(bin.path() / "ssh", fs::perms::owner_all);
  ServedApp app({.env = {{"PATH", bin.path().string() + ":" + std::getenv("PATH")}}});
  BridgeClient page(app.port(), app.token());
  set_backend(page, "scp");

  struct Case { const char* name; Json args; std::string error; };
  const Case cases[] = {
      {"unknown pane type", target("Terminal", "bash", "/"), "Unknown paneType: Terminal, shellType: bash"},
      {"pane type in other case", target("localfiler", "wsl", "/"), "Unknown paneType: localfiler, shellType: wsl"},
      {"no host", target("SftpFiler", "", "/", nullptr, 1), "host required for SFTP"},
      {"no pane id", target("SftpFiler", "", "/", "web"), "paneId required for SFTP"},
      {"alias like an option", target("SftpFiler", "", "/", "-oProxyCommand=sh -c id", 1),
       "host alias must not start with '-': -oProxyCommand=sh -c id"},
      {"path that stands for undecodable bytes", target("SftpFiler", "", "/srv/bad\xEF\xBF\xBD", "web", 1), "Refusing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = page.call("filer_list_dir", c.args);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->ok);
    EXPECT_TRUE(r->value.get<std::string>().starts_with(c.error)) << r->value.dump();
  }
  auto missing_key = page.call("filer_list_dir", Json{{"paneType", "LocalFiler"}, {"shellType", "bash"}});
  ASSERT_TRUE(missing_key.has_value());
  EXPECT_FALSE(missing_key->ok);
  EXPECT_NE(missing_key->value.get<std::string>().find("path"), std::string::npos) << missing_key->value.dump();
  EXPECT_FALSE(fs::exists(marker)) << "no ssh was started";

  // The same fake ssh does run for a sound call, which shows the check above could see one.
  auto sound = page.call("filer_list_dir", target("SftpFiler", "", "/srv", "web", 1));
  ASSERT_TRUE(sound.has_value());
  EXPECT_FALSE(sound->ok);
  EXPECT_TRUE(fs::exists(marker));
}

// A host that accepts the connection and never says a word: the listing gives up after 10 seconds
// and its `ssh` is gone.
TEST(FilerListDir, HostThatNeverAnswersTimesOutAndLeavesNoSsh) {
  const test::LoopbackListener listener;  // accepts in the kernel's backlog and never says a word

  TempDir root;
  const auto home = root.path() / "home";
  ServedApp app(with_home(home));
  BridgeClient page(app.port(), app.token());
  set_backend(page, "scp");
  const std::string alias = "silent-" + std::to_string(::getpid());
  fs::create_directories(home / ".ssh");
  std::ofstream(home / ".ssh" / "config") << "Host " << alias << "\n  HostName 127.0.0.1\n  Port "
                                           << listener.port << "\n";

  const auto started = std::chrono::steady_clock::now();
  auto r = page.call("filer_list_dir", target("SftpFiler", "", "/tmp", alias, 7), 30s);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->ok);
  EXPECT_EQ(r->value, "SSH command timed out after 10 seconds - possible password/passphrase prompt waiting");
  EXPECT_GE(took, 10s);
  EXPECT_LT(took, 20s);
  EXPECT_EQ(processes_naming(alias), std::vector<std::string>{});
}

}  // namespace
}  // namespace bq::test

namespace bq::test {
namespace {

class FilerSshRoute : public testing::Test {
protected:
  FilerSshRoute() {
    sshd_.write_client_home(home_, "web");
    page_ = std::make_unique<BridgeClient>(app_.port(), app_.token());
    set_backend(*page_, "scp");
  }

  Json list(const std::string& path) {
    auto r = page_->call("filer_list_dir", target("SftpFiler", "", path, "web", 4), 30s);
    EXPECT_TRUE(r && r->ok) << (r ? r->value.dump() : "no answer");
    return r && r->ok ? r->value : Json::object({{"path", ""}, {"entries", Json::array()}});
  }

  // The tree lies in a directory the login user may read.
  fs::path remote_tree() {
    const auto tree = sshd_.work_dir() / "tree dir";
    fs::create_directory(tree);
    make_hostile_tree(tree);
    return tree;
  }

  TempDir root_;
  fs::path home_ = root_.path() / "home";
  Sshd sshd_;
  ServedApp app_{with_home(home_)};
  std::unique_ptr<BridgeClient> page_;
};

TEST_F(FilerSshRoute, ListsTheSameTreeAsTheLocalRoutes) {
  const auto tree = remote_tree();
  const auto listing = list(tree.string());
  EXPECT_EQ(listing.at("path"), tree.string());
  EXPECT_EQ(summary(listing), hostile_tree_rows("4096"));
  EXPECT_TRUE(listing.at("error").is_null());
  // Later listings of the pane reuse one master connection, kept in the private runtime directory.
  bool master = false;
  for (const auto& e : fs::directory_iterator(app_.runtime_dir())) master |= e.path().filename().string().starts_with("ssh-cm-");
  EXPECT_TRUE(master);
  EXPECT_EQ(summary(list(tree.string())), hostile_tree_rows("4096"));
}

TEST_F(FilerSshRoute, HomeIsAskedForOnlyForATildeAlone) {
  const auto tree = remote_tree();
  const auto home = list("~");
  EXPECT_EQ(home.at("path"), sshd_.user_home().string());
  if (sshd_.privileged()) {
    // The test user's home is the server's own scratch home; another user's home is never touched.
    const auto own = sshd_.user_home() / ("filer list " + std::to_string(::getpid()));
    fs::create_directory(own);
    make_hostile_tree(own);
    const std::string shorthand = "~/" + own.filename().string();
    const auto sub = list(shorthand);
    fs::remove_all(own);
    EXPECT_EQ(sub.at("path"), shorthand);
    EXPECT_EQ(summary(sub), hostile_tree_rows("4096"));
  }
  const auto missing = page_->call("filer_list_dir", target("SftpFiler", "", "/no/such/dir", "web", 4), 30s);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->ok);
  EXPECT_TRUE(missing->value.get<std::string>().starts_with("SSH command failed: ")) << missing->value.dump();
}

TEST_F(FilerSshRoute, ProbesReachTheHost) {
  auto mac = page_->call("get_host_mac_address", {{"paneType", "SftpFiler"}, {"shellType", ""}, {"host", "web"}}, 30s);
  ASSERT_TRUE(mac.has_value());
  if (mac->ok) {
    const std::string answer = mac->value.get<std::string>();
    EXPECT_TRUE(answer.ends_with("@127.0.0.1:" + std::to_string(sshd_.port()))) << answer;
    EXPECT_EQ(answer.find(':'), 2u) << answer;
  } else {
    EXPECT_EQ(mac->value, "Failed to get MAC address from SFTP host") << "a host without Ethernet";
  }
  auto verified = page_->call("verify_ssh_host_connection", {{"host", "web"}}, 30s);
  ASSERT_TRUE(verified.has_value());
  EXPECT_TRUE(verified->ok) << verified->value.dump();
  EXPECT_TRUE(verified->value.is_null());
}

// Both SFTP routes list what the SSH command route lists; the built-in one connects once per pane.
TEST_F(FilerSshRoute, BothSftpRoutesListTheSameTree) {
  const auto tree = remote_tree();
  for (const char* backend : {"builtin", "sftp"}) {
    SCOPED_TRACE(backend);
    set_backend(*page_, backend);
    const auto listing = list(tree.string());
    EXPECT_EQ(listing.at("path"), fs::canonical(tree).string());
    EXPECT_EQ(summary(listing), hostile_tree_rows("4096"));
    EXPECT_TRUE(listing.at("error").is_null());
    // The built-in route trims the path to see "~"; the external one hands it to the server as it came.
    EXPECT_EQ(list(backend == std::string("builtin") ? " ~ " : "~").at("path"), fs::canonical(sshd_.user_home()).string());
    const auto missing = page_->call("filer_list_dir", target("SftpFiler", "", "/no/such/dir", "web", 4), 30s);
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->ok);
    const std::string want = backend == std::string("builtin") ? "Builtin SFTP: /no/such/dir: No such file" : "Failed to resolve SFTP path: ";
    EXPECT_TRUE(missing->value.get<std::string>().starts_with(want)) << missing->value.dump();
  }
  const auto said = app_.stderr_text();
  expect_lines_in_order(said, {"[builtin-sftp] pane 4: opening session alias=web", "[builtin-sftp] pane 4: subsystem initialized",
                               "[builtin-sftp] pane 4: list requested=", "[builtin-sftp] pane 4: canonical path=",
                               "[builtin-sftp] pane 4: reusing session alias=web"});
  EXPECT_EQ(said.find("opening session", said.find("subsystem initialized")), std::string::npos) << said;
}

// Both SFTP routes give each entry's mode, owner and group from the server's attributes, alike: the
// properties dialog starts from them, and a mode it did not read would be written back.
TEST_F(FilerSshRoute, BothSftpRoutesGiveModesOwnersAndGroups) {
  const auto dir = sshd_.work_dir() / "modes";
  fs::create_directory(dir);
  add_mode_entries(dir);
  struct stat owner {};
  ASSERT_EQ(::stat(dir.c_str(), &owner), 0);
  const std::map<std::string, std::string> want = {
      {"script", "-rwxr-x---"}, {"secret", "-r--------"}, {"setuid", "-rwxr-xr-x"},
      {"shared", "drwxrwxrwx"}, {"group", "drwxr-x---"}, {"read only", "dr-xr-xr-x"}};
  for (const char* backend : {"builtin", "sftp"}) {
    SCOPED_TRACE(backend);
    set_backend(*page_, backend);
    std::map<std::string, std::string> got;
    const auto listing = list(dir.string());
    for (const auto& e : listing.at("entries")) {
      const auto name = e.at("name").get<std::string>();
      ASSERT_TRUE(e.at("attributes").is_string()) << name;
      got[name] = e.at("attributes").get<std::string>();
      EXPECT_EQ(e.at("owner"), std::to_string(owner.st_uid)) << name;
      EXPECT_EQ(e.at("group"), std::to_string(owner.st_gid)) << name;
    }
    EXPECT_EQ(got, want);
  }
}

// A directory of programs that the server's test user can reach (the scratch tree is private).
class SharedBin {
public:
  SharedBin() {
    std::string tmpl = "/tmp/bq-bin-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    ::chmod(tmpl.c_str(), 0755);
    path_ = tmpl;
  }
  ~SharedBin() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

// A host whose PATH finds busybox `ls` first: the first attempt's options are refused, the plain
// retry lists the tree.
TEST(FilerSshBusyboxRoute, RemoteBusyboxLsTakesTheRetry) {
  SharedBin bin;
  fs::create_symlink("/bin/busybox", bin.path() / "ls");
  Sshd sshd({.config_lines = {"SetEnv PATH=" + bin.path().string() + ":/usr/bin:/bin"}});
  TempDir root;
  const auto home = root.path() / "home";
  sshd.write_client_home(home, "web");
  ServedApp app(with_home(home));
  BridgeClient page(app.port(), app.token());
  set_backend(page, "scp");
  const auto tree = sshd.work_dir() / "tree";
  fs::create_directory(tree);
  make_hostile_tree(tree);

  auto r = page.call("filer_list_dir", target("SftpFiler", "", tree.string(), "web", 4), 30s);
  ASSERT_TRUE(r && r->ok) << (r ? r->value.dump() : "no answer");
  auto want = hostile_tree_rows("4096");
  for (auto& row : want) {
    if (row.starts_with("bad")) row = "bad?byte 7";
    if (row.starts_with("new")) row = "new?line 5";
  }
  EXPECT_EQ(summary(r->value), want);
  EXPECT_NE(app.stderr_text().find("--time-style=long-iso failed, retrying without it"), std::string::npos);
}

}  // namespace
}  // namespace bq::test
