// A quit in the middle of an upload over a slow link (150 KB/s, 40 MB), by quit_app or by SIGTERM.
// Over SFTP the server keeps the upload's partial file, since the writes in flight take longer to
// drain than the end gives them; over scp its private folder may stay. Either is listed from the
// moment it is made, so the next connection to the host removes it. While the upload runs, another
// pane's transfer to the same host (which removes what earlier runs left) passes it by.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "support/bridge_client.hpp"
#include "support/eventually.hpp"
#include "support/filer_scratch.hpp"
#include "support/relayed_ssh_home.hpp"
#include "support/served_app.hpp"
#include "support/slow_relay.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"

namespace bq::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kLinkRate = 150 * 1024;
constexpr std::size_t kUploadSize = 40 * 1024 * 1024;
constexpr std::uintmax_t kUnderWay = 512 * 1024;

struct Case {
  const char* name;
  const char* backend;
  bool sigterm;    // else quit_app
  bool must_stay;  // the quit cannot remove it in time (else it may)
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// The bytes of the files at or below `path`.
std::uintmax_t bytes_in(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(path, ec))) return fs::file_size(path, ec);
  std::uintmax_t total = 0;
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) total += it->file_size(ec);
  return total;
}

// The upload's partial files (or scp's private folders) in `dir`, with the bytes they hold.
std::vector<std::pair<fs::path, std::uintmax_t>> partials_in(const fs::path& dir) {
  std::vector<std::pair<fs::path, std::uintmax_t>> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().filename().string().starts_with(".brisquel-part-")) out.emplace_back(e.path(), bytes_in(e.path()));
  }
  return out;
}

// The paths the program's list of server temporaries names.
std::vector<std::string> listed(const fs::path& config_dir) {
  std::vector<std::string> out;
  const auto tree = Json::parse(read_file(config_dir / "brisquel" / "remote-temporaries.json"), nullptr, false);
  if (!tree.is_array()) return out;
  for (const auto& e : tree)
    if (e.value("host", "") == "web") out.push_back(e.value("path", ""));
  return out;
}

class QuitPartialSwept : public testing::TestWithParam<Case> {
protected:
  QuitPartialSwept() {
    write_relayed_ssh_home(home_, sshd_, relay_.port());
    fs::create_directories(local_dir_);
    std::ofstream(local_dir_ / "big.bin", std::ios::binary) << random_bytes(kUploadSize);
    std::ofstream(local_dir_ / "small.txt") << "small";
    fs::create_directories(uploads_);
    struct stat st {};
    ::stat(sshd_.work_dir().c_str(), &st);
    chown_tree(uploads_, st.st_uid, st.st_gid);  // the SSH user's, who writes there
  }

  // A served app whose stored files (the list of server temporaries among them) outlive it.
  ServedAppOptions options() const { return with_home(home_, {{"XDG_CONFIG_HOME", config_.string()}}); }

  Json upload(const char* backend, int pane_id, const std::string& name) const {
    Json args = pane_args(std::string(backend) == "builtin" ? "builtin" : "ssh",
                          {{"localPath", (local_dir_ / name).string()}, {"remotePath", (uploads_ / name).string()}});
    args["paneId"] = pane_id;
    return args;
  }

  TempDir root_;
  fs::path home_ = root_.path() / "home";
  fs::path config_ = root_.path() / "config";
  fs::path local_dir_ = root_.path() / "outgoing";
  Sshd sshd_;
  SlowRelay relay_{sshd_.port(), kLinkRate};
  fs::path uploads_ = sshd_.work_dir() / "uploads";
};

TEST_P(QuitPartialSwept, TheNextConnectionRemovesThePartialAQuitLeft) {
  const Case& c = GetParam();
  fs::path partial;
  {
    ServedApp app(options());
    BridgeClient page(app.port(), app.token());
    set_backend(page, c.backend);
    const auto transfer = page.send_call("filer_upload_file", upload(c.backend, 4, "big.bin"));
    ASSERT_TRUE(eventually([&] {
      const auto now = partials_in(uploads_);
      return now.size() == 1 && now[0].second >= kUnderWay;
    }, 60s)) << "the upload never got under way\n" << app.stderr_text();
    partial = partials_in(uploads_)[0].first;
    EXPECT_EQ(listed(config_), std::vector<std::string>{partial.string()}) << "listed while it is written";

    // Another pane's upload to the host clears what earlier runs left, never a file in use.
    const auto other = page.call("filer_upload_file", upload(c.backend, 5, "small.txt"), 120s);
    ASSERT_TRUE(other && other->ok) << (other ? other->value.dump() : "no answer");
    EXPECT_EQ(read_file(uploads_ / "small.txt"), "small");
    EXPECT_TRUE(fs::exists(partial)) << "a transfer in progress lost its partial file";
    ASSERT_FALSE(page.wait_reply(transfer, 0ms)) << "the upload ended before the quit";

    if (c.sigterm) ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    else (void)page.send_call("quit_app");
    ASSERT_EQ(app.wait_exit(20s), 0) << app.stderr_text();
  }
  // What stays is listed. Over SFTP the slow link keeps the writes in flight from draining before
  // the end, so the file stays.
  if (c.must_stay) {
    ASSERT_TRUE(fs::exists(partial)) << "the case needs a partial file the quit could not remove";
  }
  if (fs::exists(partial)) {
    EXPECT_EQ(listed(config_), std::vector<std::string>{partial.string()});
  }
  EXPECT_FALSE(fs::exists(uploads_ / "big.bin")) << "a cut-short upload took the real name";

  ServedApp next(options());
  BridgeClient page(next.port(), next.token());
  const auto r = page.call("filer_upload_file", upload(c.backend, 4, "small.txt"), 120s);
  ASSERT_TRUE(r && r->ok) << (r ? r->value.dump() : "no answer") << next.stderr_text();
  EXPECT_FALSE(fs::exists(partial)) << "the next connection left the partial file";
  EXPECT_TRUE(partials_in(uploads_).empty());
  EXPECT_TRUE(listed(config_).empty());
}

INSTANTIATE_TEST_SUITE_P(RemoteBackends, QuitPartialSwept,
                         testing::Values(Case{"builtin_quit", "builtin", false, true},
                                         Case{"builtin_sigterm", "builtin", true, true},
                                         Case{"sftp_quit", "sftp", false, true}, Case{"scp_sigterm", "scp", true, false}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bq::test
