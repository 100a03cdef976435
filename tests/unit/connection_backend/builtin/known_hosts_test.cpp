#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "connection_backend/builtin/known_hosts.hpp"
#include "connection_backend/builtin/server_key.hpp"
#include "key_tools.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

namespace fs = std::filesystem;
using test_tools::key_and_type;
using test_tools::read_file;
using test_tools::run_tool;
using test_tools::write_file;

// Host keys made by ssh-keygen: the server's key, another of the same type, and one of another type.
class KnownHosts : public ::testing::Test {
protected:
  KnownHosts() {
    for (auto [name, type] : {std::pair{"server", "ed25519"}, {"other", "ed25519"}, {"ecdsa", "ecdsa"}, {"rsa", "rsa"}}) {
      run_tool({"ssh-keygen", "-q", "-t", type, "-N", "", "-f", (dir_.path() / name).string()});
    }
  }
  std::string line_of(std::string_view name) { return key_and_type(read_file(dir_.path() / (std::string(name) + ".pub"))); }
  SshKey key(std::string_view name) {
    ssh_key k = nullptr;
    EXPECT_EQ(ssh_pki_import_pubkey_file((dir_.path() / (std::string(name) + ".pub")).c_str(), &k), SSH_OK);
    return SshKey(k);
  }
  // Fills a {server}, {other}, {ecdsa} template with the keys' "type base64" text.
  std::string fill(std::string_view text) {
    return fmt::format(fmt::runtime(text), fmt::arg("server", line_of("server")), fmt::arg("other", line_of("other")),
                       fmt::arg("ecdsa", line_of("ecdsa")));
  }
  test::TempDir dir_;
  fs::path file_ = dir_.path() / "known_hosts";
};

struct LookupCase {
  std::string_view name;
  std::string_view file;
  std::uint16_t port;
  std::optional<HostKeyStatus> status;  // none: refused as revoked
  bool hashable = true;                 // also checked after `ssh-keygen -H`
};

TEST_F(KnownHosts, LookupTableOnPlainAndHashedFiles) {
  const LookupCase cases[] = {
      {"match", "host.test {server}\n", 22, HostKeyStatus::Match},
      {"empty file", "", 22, HostKeyStatus::Unknown},
      {"another host", "other.test {server}\n", 22, HostKeyStatus::Unknown},
      {"changed", "host.test {other}\n", 22, HostKeyStatus::Changed},
      {"changed, right key first", "host.test {server}\nhost.test {other}\n", 22, HostKeyStatus::Changed},
      {"changed, right key last", "host.test {other}\nhost.test {server}\n", 22, HostKeyStatus::Changed},
      {"other algorithm only", "host.test {ecdsa}\n", 22, HostKeyStatus::Unknown},
      {"other algorithm beside the key", "host.test {ecdsa}\nhost.test {server}\n", 22, HostKeyStatus::Match},
      {"port 2222", "[host.test]:2222 {server}\n", 2222, HostKeyStatus::Match},
      {"bare host does not match port 2222", "host.test {server}\n", 2222, HostKeyStatus::Unknown},
      {"port pattern does not match port 22", "[host.test]:2222 {server}\n", 22, HostKeyStatus::Unknown},
      {"host list", "a.test,host.test {server}\n", 22, HostKeyStatus::Match},
      {"comment line", "#host.test {server}\n", 22, HostKeyStatus::Unknown, false},
      {"no final line feed, CRLF", "x.test {ecdsa}\r\nhost.test {server}", 22, HostKeyStatus::Match},
      {"revoked", "@revoked host.test {server}\nhost.test {server}\n", 22, std::nullopt, false},
      {"revoked other key", "@revoked host.test {other}\nhost.test {server}\n", 22, HostKeyStatus::Match, false},
      {"cert authority is no host key", "@cert-authority host.test {server}\n", 22, HostKeyStatus::Unknown, false},
      {"unparsable key skipped", "host.test ssh-ed25519 AAAA!!!\nhost.test {server}\n", 22, HostKeyStatus::Match, false},
      {"bad blob skipped", "host.test ssh-ed25519 AAAAC3Nz\nhost.test {server}\n", 22, HostKeyStatus::Match, false},
      {"too few fields skipped", "host.test\nhost.test {server}\n", 22, HostKeyStatus::Match, false},
      {"two spaces", "host.test  {server}\n", 22, HostKeyStatus::Match, false},
  };
  auto server = key("server");
  for (const auto& c : cases) {
    for (bool hashed : {false, true}) {
      if (hashed && !c.hashable) continue;
      SCOPED_TRACE(fmt::format("{}{}", c.name, hashed ? ", hashed" : ""));
      write_file(file_, fill(c.file));
      if (hashed) {
        run_tool({"ssh-keygen", "-q", "-H", "-f", file_.string()});
        ASSERT_EQ(read_file(file_).find("host.test"), std::string::npos);
      }
      const std::vector<fs::path> files{file_};
      auto status = check_known_hosts("host.test", c.port, server.get(), files);
      if (!c.status) {
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().kind, SshErrorKind::HostKeyRejected);
        continue;
      }
      ASSERT_TRUE(status) << status.error().message;
      EXPECT_EQ(*status, *c.status);
    }
  }
}

TEST_F(KnownHosts, TheKeysKnownForAHostAreListedWithWhereTheyStand) {
  const auto second = dir_.path() / "second";
  write_file(file_, fill("other.test {ecdsa}\n@revoked host.test {other}\n@cert-authority host.test {other}\n"
                         "host.test ssh-ed25519 AAAA!!!\nhost.test {server}\n"));
  write_file(second, fill("a.test,host.test {ecdsa}\n"));
  for (bool hashed : {false, true}) {
    SCOPED_TRACE(hashed ? "hashed" : "plain");
    if (hashed) {
      // Marker lines stay as written; the host lines become "|1|salt|hash" lines.
      for (const auto& f : {file_, second}) run_tool({"ssh-keygen", "-q", "-H", "-f", f.string()});
      ASSERT_EQ(read_file(file_).rfind("\n|1|"), read_file(file_).rfind('\n', read_file(file_).size() - 2));
      ASSERT_TRUE(read_file(second).starts_with("|1|"));
    }
    const std::vector<fs::path> files{dir_.path() / "missing", file_, second};
    const auto keys = known_host_keys("host.test", 22, files);
    // Revoked keys, certificate authorities, unreadable lines and other hosts are left out.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].algorithm, "ssh-ed25519");
    const auto listed = run_tool({"ssh-keygen", "-lf", (dir_.path() / "server.pub").string()});
    EXPECT_EQ(keys[0].fingerprint, listed.substr(listed.find("SHA256:"), listed.find(' ', listed.find("SHA256:")) - listed.find("SHA256:")));
    EXPECT_EQ(keys[0].file, file_);
    EXPECT_EQ(keys[0].line, 5u);
    EXPECT_EQ(keys[1].algorithm, "ecdsa-sha2-nistp256");
    EXPECT_EQ(keys[1].file, second);
    EXPECT_EQ(known_host_keys("host.test", 2222, files).size(), 0u);
  }
}

TEST_F(KnownHosts, EveryFileIsSearched) {
  auto server = key("server");
  const auto second = dir_.path() / "second";
  write_file(second, fill("host.test {server}\n"));
  const std::vector<fs::path> missing_first{dir_.path() / "missing", second};
  EXPECT_EQ(check_known_hosts("host.test", 22, server.get(), missing_first).value(), HostKeyStatus::Match);
  write_file(file_, fill("host.test {other}\n"));
  const std::vector<fs::path> changed_first{file_, second};
  EXPECT_EQ(check_known_hosts("host.test", 22, server.get(), changed_first).value(), HostKeyStatus::Changed);
}

TEST_F(KnownHosts, AChangedKeyTellsTheFileLineAndFingerprintOfTheFirstOldKey) {
  auto server = key("server");
  const auto second = dir_.path() / "second";
  // Line 3 of the second file is the first other key of the server's type: the ECDSA line is no
  // change, and the first file holds nothing for the host.
  write_file(file_, fill("other.test {other}\n"));
  write_file(second, fill("# hand kept\nhost.test {ecdsa}\nhost.test {other}\nhost.test {server}\nhost.test {other}\n"));
  const std::vector<fs::path> files{file_, second};
  RecordedKeyLine old;
  EXPECT_EQ(check_known_hosts("host.test", 22, server.get(), files, &old).value(), HostKeyStatus::Changed);
  EXPECT_EQ(old.file, second);
  EXPECT_EQ(old.line, 3u);
  const auto listed = run_tool({"ssh-keygen", "-lf", (dir_.path() / "other.pub").string()});
  EXPECT_NE(listed.find(old.fingerprint + " "), std::string::npos) << old.fingerprint << " vs " << listed;
  EXPECT_TRUE(old.fingerprint.starts_with("SHA256:"));

  // A match or an unknown key says nothing of an old one.
  for (const auto* text : {"host.test {server}\n", "host.test {ecdsa}\n"}) {
    write_file(second, fill(text));
    RecordedKeyLine none;
    EXPECT_NE(check_known_hosts("host.test", 22, server.get(), files, &none).value(), HostKeyStatus::Changed);
    EXPECT_EQ(none.line, 0u);
  }
}

TEST_F(KnownHosts, AppendedLinesAreFoundBySshKeygenAndExact) {
  const auto ssh_dir = dir_.path() / "home" / ".ssh";
  const auto path = ssh_dir / "known_hosts";
  auto server = key("server");
  auto rsa = key("rsa");
  ASSERT_TRUE(append_known_host("host.test", 22, server.get(), path));
  ASSERT_TRUE(append_known_host("host.test", 2222, rsa.get(), path));
  EXPECT_EQ(read_file(path), fmt::format("host.test {}\n[host.test]:2222 {}\n", line_of("server"), line_of("rsa")));
  struct stat st{};
  ASSERT_EQ(::stat(ssh_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(run_tool({"ssh-keygen", "-F", "host.test", "-f", path.string()}).find(line_of("server")), std::string::npos);
  EXPECT_NE(run_tool({"ssh-keygen", "-F", "[host.test]:2222", "-f", path.string()}).find(line_of("rsa")), std::string::npos);
  const std::vector<fs::path> files{path};
  EXPECT_EQ(check_known_hosts("host.test", 2222, rsa.get(), files).value(), HostKeyStatus::Match);

}

// The entry always starts a line of its own, and never leaves a blank one: a line feed goes first only
// to end an old last line that has none.
TEST_F(KnownHosts, TheEntryStartsALineOfItsOwnWithoutABlankLine) {
  auto server = key("server");
  const auto old = "old.test " + line_of("ecdsa");
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nothing: no file yet
    std::string kept;                   // what stands before the entry afterwards
  };
  const Case cases[] = {
      {"no file", std::nullopt, ""},
      {"an empty file", "", ""},
      {"a file ending with a line feed", old + "\n", old + "\n"},
      {"an old last line without a line feed", old, old + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file_);
    if (c.before) write_file(file_, *c.before);
    ASSERT_TRUE(append_known_host("host.test", 22, server.get(), file_));
    const auto text = read_file(file_);
    EXPECT_EQ(text, c.kept + "host.test " + line_of("server") + "\n");
    // ssh-keygen finds the entry on the line where it stands.
    const auto line = std::count(c.kept.begin(), c.kept.end(), '\n') + 1;
    EXPECT_NE(run_tool({"ssh-keygen", "-F", "host.test", "-f", file_.string()}).find(fmt::format("found: line {}", line)),
              std::string::npos);
  }
}

TEST_F(KnownHosts, ParallelAppendsLeaveWholeLines) {
  auto server = key("server");
  constexpr int kThreads = 8, kEach = 25;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) EXPECT_TRUE(append_known_host(fmt::format("h{}-{}.test", t, i), 22, server.get(), file_));
      });
    }
  }
  const auto text = read_file(file_);
  std::size_t lines = 0, at = 0;
  ASSERT_NE(text.front(), '\n');  // no blank first line
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const auto line = text.substr(at, end - at);
    EXPECT_TRUE(line.ends_with(" " + line_of("server"))) << line;
    EXPECT_TRUE(line.starts_with("h")) << line;
    ++lines;
    at = end + 1;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(KnownHosts, APathThatCannotBeOpenedFailsNamingIt) {
  auto dir_path = dir_.path() / "a_directory";
  fs::create_directories(dir_path);
  auto error = append_known_host("host.test", 22, key("server").get(), dir_path);
  ASSERT_FALSE(error);
  EXPECT_NE(error.error().find(dir_path.string()), std::string::npos) << error.error();
}

TEST_F(KnownHosts, AReadOnlyFileIsLeftAsItWas) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root, which may write read-only files";
  write_file(file_, "x.test " + line_of("ecdsa") + "\n");
  ::chmod(file_.c_str(), 0400);
  auto server = key("server");
  EXPECT_FALSE(append_known_host("host.test", 22, server.get(), file_));
  EXPECT_EQ(read_file(file_), "x.test " + line_of("ecdsa") + "\n");
}

}  // namespace
}  // namespace bq::connection_backend
