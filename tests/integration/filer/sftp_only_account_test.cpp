// File panes on accounts that give SFTP and nothing else (`ForceCommand internal-sftp`, or the SFTP
// server itself as the forced command, where `ssh HOST COMMAND` exits 0 having run nothing). Every
// file-pane command on the "sftp" and "scp" backends either does its work, checked on the server's
// disk, or is refused with the sentence that says why, having touched nothing; none answers ok
// without the effect. The built-in backend does every one of them over SFTP.
#include <pwd.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <set>
#include <system_error>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/filer_scratch.hpp"
#include "support/served_app.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kSftpOnly = "This account accepts only SFTP";

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class SftpOnlyAccount : public testing::TestWithParam<const char*> {
protected:
  SftpOnlyAccount() {
    if (!sshd_.second_user().empty()) sshd_.write_client_home(home_, "web", sshd_.second_user());
  }

  // A file of the account's own in its work folder.
  fs::path remote_file(const std::string& name, const std::string& text = "hello") {
    const auto path = sshd_.second_work_dir() / name;
    std::ofstream(path) << text;
    const passwd* pw = ::getpwnam(sshd_.second_user().c_str());
    (void)!::chown(path.c_str(), pw->pw_uid, pw->pw_gid);
    ::chmod(path.c_str(), 0644);
    return path;
  }

  // One command: either it answered ok and `effect` holds, or it failed with a whole sentence and
  // `untouched` still holds. Returns the error ("" after a success).
  std::string run(const std::string& cmd, Json own, const std::function<bool()>& effect,
                  const std::function<bool()>& untouched) {
    SCOPED_TRACE(cmd);
    auto r = page_->call(cmd, pane_args("ssh", std::move(own)), 60s);
    EXPECT_TRUE(r.has_value());
    if (!r) return "(no answer)";
    if (r->ok) {
      EXPECT_TRUE(effect()) << cmd << " answered ok without its effect";
      return "";
    }
    const auto text = r->value.is_string() ? r->value.get<std::string>() : r->value.dump();
    EXPECT_FALSE(text.empty());
    EXPECT_FALSE(text.ends_with(": ") || text.ends_with(":")) << text;
    EXPECT_TRUE(untouched()) << cmd << " failed but changed the server: " << text;
    return text.empty() ? "(empty)" : text;
  }

  // Every file-pane command once; `refused` lists the ones that must be refused as SFTP-only.
  void drive_every_command(const std::string& tag, const std::set<std::string>& refused) {
    const auto work = sshd_.second_work_dir();
    auto expect = [&](const std::string& cmd, const std::string& error) {
      if (refused.contains(cmd)) EXPECT_NE(error.find(kSftpOnly), std::string::npos) << cmd << ": " << error;
      else EXPECT_EQ(error, "") << cmd;
    };

    expect("filer_list_dir", [&] {
      SCOPED_TRACE("filer_list_dir");
      auto r = page_->call("filer_list_dir", pane_args("ssh", {{"path", work.string()}}), 60s);
      if (!r || !r->ok) return r ? r->value.dump() : std::string("(no answer)");
      EXPECT_EQ(r->value["path"], work.string());
      return std::string();
    }());

    const auto made = work / ("made-" + tag);
    expect("filer_mkdir", run("filer_mkdir", {{"path", work.string()}, {"name", made.filename().string()}},
                              [&] { return fs::is_directory(made); }, [&] { return !fs::exists(made); }));

    const auto touched = work / ("touched-" + tag);
    expect("filer_touch", run("filer_touch", {{"path", work.string()}, {"name", touched.filename().string()}},
                              [&] { return fs::is_regular_file(touched); }, [&] { return !fs::exists(touched); }));

    const auto old_name = remote_file("old-" + tag), new_name = work / ("new-" + tag);
    expect("filer_rename",
           run("filer_rename", {{"path", work.string()}, {"oldName", old_name.filename().string()}, {"newName", new_name.filename().string()}},
               [&] { return fs::exists(new_name) && !fs::exists(old_name); },
               [&] { return fs::exists(old_name) && !fs::exists(new_name); }));

    const auto moded = remote_file("mode-" + tag);
    expect("filer_chmod", run("filer_chmod", {{"path", moded.string()}, {"mode", "0600"}, {"owner", nullptr}},
                              [&] { return mode_of(moded) == 0600; }, [&] { return mode_of(moded) == 0644; }));

    const auto doomed = remote_file("doomed-" + tag);
    expect("filer_delete", run("filer_delete", {{"path", doomed.string()}}, [&] { return !fs::exists(doomed); },
                               [&] { return fs::exists(doomed); }));

    const auto source = remote_file("source-" + tag, "copied bytes"), copy_dir = work / ("copies-" + tag);
    fs::create_directory(copy_dir);
    const passwd* pw = ::getpwnam(sshd_.second_user().c_str());
    chown_tree(copy_dir, pw->pw_uid, pw->pw_gid);
    expect("filer_copy_items",
           run("filer_copy_items", {{"srcPaths", Json::array({source.string()})}, {"destDir", copy_dir.string()}},
               [&] { return read_file(copy_dir / source.filename()) == "copied bytes"; },
               [&] { return fs::is_empty(copy_dir); }));

    const auto local = root_.path() / ("up-" + tag);
    std::ofstream(local) << std::string(300000, 'u');
    const auto uploaded = work / ("up-" + tag);
    expect("filer_upload_file",
           run("filer_upload_file", {{"localPath", local.string()}, {"remotePath", uploaded.string()}},
               [&] { return read_file(uploaded) == read_file(local); }, [&] { return !fs::exists(uploaded); }));

    const auto offered = remote_file("down-" + tag, std::string(200000, 'd'));
    const auto saved = root_.path() / ("saved-" + tag);
    std::ofstream(saved) << "old local";
    expect("filer_download_file",
           run("filer_download_file", {{"remotePath", offered.string()}, {"saveTo", saved.string()}},
               [&] { return read_file(saved) == read_file(offered); }, [&] { return read_file(saved) == "old local"; }));
  }

  TempDir root_;
  fs::path home_ = root_.path() / "home";
  Sshd sshd_{{.second_account_command = GetParam()}};
  ServedApp app_{with_home(home_)};
  std::unique_ptr<BridgeClient> page_ = std::make_unique<BridgeClient>(app_.port(), app_.token());
};

TEST_P(SftpOnlyAccount, EveryCommandDoesItsWorkOrSaysWhyAndTheBuiltinBackendDoesThemAll) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  // The "sftp" backend lists and transfers over its SFTP connection; what needs a shell is refused.
  set_backend(*page_, "sftp");
  drive_every_command("sftp", {"filer_mkdir", "filer_touch", "filer_rename", "filer_chmod", "filer_delete", "filer_copy_items"});
  // The "scp" backend lists with `ls` and stages its copies with shell commands: all refused.
  set_backend(*page_, "scp");
  drive_every_command("scp", {"filer_list_dir", "filer_mkdir", "filer_touch", "filer_rename", "filer_chmod", "filer_delete",
                              "filer_copy_items", "filer_upload_file", "filer_download_file"});
  set_backend(*page_, "builtin");
  drive_every_command("builtin", {});
}

INSTANTIATE_TEST_SUITE_P(ForcedCommands, SftpOnlyAccount, testing::Values("internal-sftp", "/usr/lib/openssh/sftp-server"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).starts_with("internal") ? "InternalSftp" : "SftpServer";
                         });

// A server whose SFTP starts elsewhere than its shell: the listing's paths are SFTP paths, so the
// shell-run commands of the "sftp" backend refuse rather than act on whatever that path names in the
// shell's file system. The listing and the transfers, which go over SFTP, keep working.
class SftpPathsDiffer : public testing::Test {
protected:
  SftpPathsDiffer() {
    sshd_.write_client_home(home_, "web");
    std::ofstream(sshd_.work_dir() / "file.txt") << "shown";
    const passwd* pw = ::getpwnam(sshd_.user().c_str());
    chown_tree(sshd_.work_dir(), pw->pw_uid, pw->pw_gid);
  }
  static std::string start_dir() {
    std::string dir = "/tmp/bq-sftp-start-XXXXXX";
    // Never a shared folder in its place: the fixture removes this one whole.
    if (::mkdtemp(dir.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp " + dir);
    ::chmod(dir.c_str(), 0755);
    return dir;
  }
  ~SftpPathsDiffer() override { fs::remove_all(start_); }

  TempDir root_;
  fs::path home_ = root_.path() / "home";
  std::string start_ = start_dir();
  Sshd sshd_{{.sftp_subsystem = "/usr/lib/openssh/sftp-server -d " + start_}};
  ServedApp app_{with_home(home_)};
  std::unique_ptr<BridgeClient> page_ = std::make_unique<BridgeClient>(app_.port(), app_.token());
};

TEST_F(SftpPathsDiffer, TheShellRunCommandsRefuseAndTheSftpOnesWork) {
  BQ_SKIP_UNLESS_PRIVILEGED(sshd_);
  set_backend(*page_, "sftp");
  const auto work = sshd_.work_dir();
  auto listed = page_->call("filer_list_dir", pane_args("ssh", {{"path", "~"}}), 60s);
  ASSERT_TRUE(listed && listed->ok) << (listed ? listed->value.dump() : "no answer");
  EXPECT_EQ(listed->value["path"], start_);

  auto renamed = page_->call("filer_rename", pane_args("ssh", {{"path", work.string()}, {"oldName", "file.txt"}, {"newName", "moved.txt"}}), 60s);
  ASSERT_TRUE(renamed.has_value());
  EXPECT_FALSE(renamed->ok);
  EXPECT_EQ(renamed->value, "The server's SFTP paths are not its shell's paths; use the built-in backend for this host");
  EXPECT_TRUE(fs::exists(work / "file.txt"));
  EXPECT_FALSE(fs::exists(work / "moved.txt"));

  const auto local = root_.path() / "got.txt";
  auto fetched = page_->call("filer_download_file", pane_args("ssh", {{"remotePath", (work / "file.txt").string()}, {"saveTo", local.string()}}), 60s);
  ASSERT_TRUE(fetched && fetched->ok) << (fetched ? fetched->value.dump() : "no answer");
  EXPECT_EQ(read_file(local), "shown");
}

}  // namespace
}  // namespace bq::test
