// A file written over stays that file, on every route that writes over one, against a test sshd and
// on local panes, beside OpenSSH's sftp and cp on the same files. The tests run as an ordinary
// account, where a change of owner shows. A link there is written through to the file it names,
// and that file keeps its ACL, its extended attributes and another account's ownership. A link that
// names nothing, and a file the account may not write, are refused with nothing changed.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/spawn.hpp"
#include "support/foreign_files.hpp"
#include "support/test_files.hpp"
#include "support/transfer_cases.hpp"
#include "support/written_state.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kNewContent = "new content";
enum class Kind { Link, AclAndXattr, Everyone, Group, DanglingLink, ReadOnly };
struct KindCase {
  Kind kind;
  const char* name;
  bool refused;
};
const KindCase kKinds[] = {
    {Kind::Link, "a link to a file", false},
    {Kind::AclAndXattr, "a file with an ACL and an xattr", false},
    {Kind::Everyone, "another account's 0666 file", false},
    {Kind::Group, "another account's 0664 file of this account's group", false},
    {Kind::DanglingLink, "a link that names nothing", true},
    {Kind::ReadOnly, "another account's 0644 file", true},
};
// The foreign files a route takes: one for the target and one for the oracle's twin.
constexpr int kForeignPerRoute = 2;

void make_target(const fs::path& p, Kind kind) {
  fs::create_directories(p.parent_path());
  switch (kind) {
    case Kind::Link:
      write_mode_file(p.parent_path() / "real.txt", kOldContent, 0644);
      fs::create_symlink("real.txt", p);
      break;
    case Kind::AclAndXattr:
      write_mode_file(p, kOldContent, 0644);
      add_acl_and_xattr(p);
      ASSERT_EQ(mode_of(p), 0644u);
      break;
    case Kind::Everyone: take_foreign_file(p, Foreign::Everyone); break;
    case Kind::Group: take_foreign_file(p, Foreign::Group); break;
    case Kind::DanglingLink: fs::create_symlink("missing.txt", p); break;
    case Kind::ReadOnly: take_foreign_file(p, Foreign::ReadOnly); break;
  }
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

void cp(const fs::path& from, const fs::path& to) {
  auto r = platform::run_capture({"cp", "--", from.string(), to.string()}, {.time_limit = std::chrono::seconds(60)});
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_TRUE(r->ok()) << r->err;
}

// One command that writes over a file. `backend` null: a local pane.
struct Route {
  const char* backend;
  const char* cmd;
};

class WrittenThrough : public TransferCasesTest {
protected:
  // Writes the source over a target of every kind by `route`, and the oracle over a twin of it.
  // `remote_source`: the source is on the server; `remote_target`: so is the target.
  void write_over_every_kind(const Route& route, bool remote_source, bool remote_target) {
    for (const auto& k : kKinds) {
      SCOPED_TRACE(fmt::format("{} {} over {}", route.backend ? route.backend : "local pane", route.cmd, k.name));
      const auto c = fresh(route.backend ? route.backend : "builtin");
      const auto source = (remote_source ? c.remote : c.local) / "from" / "t.txt";
      const auto target = (remote_target ? c.remote : c.local) / "to" / "t.txt";
      const auto oracle = (remote_target ? c.remote : c.local) / "oracle" / "t.txt";
      write_mode_file(source, kNewContent, 0600);
      make_target(target, k.kind);
      if (!k.refused) make_target(oracle, k.kind);
      const auto before = written_state(target);
      const auto names = names_in(target.parent_path());

      Json args;
      const std::string cmd = route.cmd;
      if (cmd == "filer_download_file") args = {{"remotePath", source.string()}, {"saveTo", target.string()}};
      else if (cmd == "filer_download_items")
        args = {{"remotePaths", Json::array({source.string()})}, {"saveToDir", target.parent_path().string()},
                {"basePath", source.parent_path().string()}};
      else if (cmd == "filer_upload_file") args = {{"localPath", source.string()}, {"remotePath", target.string()}};
      else if (cmd == "filer_upload_items")
        args = {{"localPaths", Json::array({source.string()})}, {"remoteDir", target.parent_path().string()}};
      else args = {{"srcPaths", Json::array({source.string()})}, {"destDir", target.parent_path().string()}};
      auto r = page_->call(cmd, pane_args(route.backend ? "ssh" : "local", args), 120s);
      ASSERT_TRUE(r.has_value());

      if (k.refused) {
        ASSERT_FALSE(r->ok) << "answered ok; now " << written_state(target);
        EXPECT_FALSE(r->value.get<std::string>().empty());
        EXPECT_EQ(written_state(target), before) << r->value.dump();
        EXPECT_EQ(names_in(target.parent_path()), names) << "nothing is left beside it";
        continue;
      }
      ASSERT_TRUE(r->ok) << r->value.dump();
      if (!route.backend || (remote_source && remote_target)) cp(source, oracle);
      else if (remote_target) openssh_sftp(fmt::format("put \"{}\" \"{}\"\n", source.string(), oracle.string()));
      else openssh_sftp(fmt::format("get \"{}\" \"{}\"\n", source.string(), oracle.string()));
      const auto want = with_content(before, kOldContent, kNewContent);
      EXPECT_EQ(written_state(oracle), want) << "the oracle wrote through";
      EXPECT_EQ(written_state(target), want);
      EXPECT_EQ(names_in(target.parent_path()), names) << "nothing is left beside it";
    }
  }
};

const char* const kBackends[] = {"builtin", "sftp", "scp"};
constexpr int kLocalSideRoutes = 3 * 2 + 3, kRemoteSideRoutes = 3 * 3;

TEST_F(WrittenThrough, ADownloadOrALocalCopyOverAFileWritesThroughItAsSftpGetAndCpDo) {
  if (ran_unprivileged_with_foreign_files(kForeignPerRoute * kLocalSideRoutes)) return;
  if (!foreign_files_here()) GTEST_SKIP() << "needs root, to make another account's files before it runs as an ordinary account";
  for (const auto* backend : kBackends) {
    for (const auto* cmd : {"filer_download_file", "filer_download_items"}) write_over_every_kind({backend, cmd}, true, false);
  }
  for (const auto* cmd : {"filer_upload_file", "filer_download_items", "filer_copy_items"})
    write_over_every_kind({nullptr, cmd}, false, false);
}

TEST_F(WrittenThrough, AnUploadOrARemotePasteOverAFileWritesThroughItAsSftpPutAndCpDo) {
  if (ran_unprivileged_with_foreign_files(kForeignPerRoute * kRemoteSideRoutes)) return;
  if (!foreign_files_here()) GTEST_SKIP() << "needs root, to make another account's files before it runs as an ordinary account";
  for (const auto* backend : kBackends) {
    for (const auto* cmd : {"filer_upload_file", "filer_upload_items"}) write_over_every_kind({backend, cmd}, false, true);
    write_over_every_kind({backend, "filer_copy_items"}, true, true);
  }
}

}  // namespace
}  // namespace bq::test
