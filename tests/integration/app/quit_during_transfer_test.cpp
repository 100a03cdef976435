// The end of the program in the middle of a transfer, by quit_app or by SIGTERM, on every backend: a
// 40 MB file over an old file, through a link of about 2 MB/s, so the transfer surely runs when the
// end comes. Nothing the program started may outlive it, and the target folder must hold the old file
// alone, whole: no partial file, no staging folder, no scp still writing into either. On the server a
// partial file may stay: removing it needs the connection, whose writes a slow link may not drain in
// the moment the end gives them (the next connection removes it; see quit_partial_swept_test).
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/eventually.hpp"
#include "support/filer_scratch.hpp"
#include "support/process_probe.hpp"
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

constexpr std::size_t kLinkRate = 2 * 1024 * 1024;
constexpr std::size_t kRemoteSize = 40 * 1024 * 1024;
// Written before the end comes: the download is under way, far from its end.
constexpr std::uintmax_t kUnderWay = 1024 * 1024;

struct Case {
  const char* name;
  bool upload;           // else a download
  const char* backend;   // file_transfer_backend
  const char* route;     // the pane's route for that backend
  const char* child;     // a program of ours that the download runs, or none (in-process SSH)
  bool sigterm;          // else quit_app
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

void write_bytes(const fs::path& path, std::size_t size, char seed) {
  std::string block(1024 * 1024, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(seed + static_cast<char>(i * 31 % 251));
  std::ofstream out(path, std::ios::binary);
  for (std::size_t done = 0; done < size; done += block.size())
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
}

// How many bytes the files below `dir` besides `keep` hold: what the transfer has written so far.
std::uintmax_t bytes_besides(const fs::path& dir, const fs::path& keep) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path() != keep && it->is_regular_file(ec)) total += it->file_size(ec);
  }
  return total;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class QuitDuringTransfer : public testing::TestWithParam<Case> {
protected:
  QuitDuringTransfer() {
    // The client reaches the server through the relay only.
    write_relayed_ssh_home(home_, sshd_, relay_.port());

    // Each side holds a new file to send and an old file that the other side's new one would replace.
    for (const auto& dir : {remote_dir_, local_dir_}) fs::create_directories(dir);
    write_bytes(remote_dir_ / "big.bin", kRemoteSize, 'n');
    write_bytes(local_dir_ / "big.bin", kRemoteSize, 'n');
    for (const auto& dir : {downloads_, uploads_}) {
      fs::create_directories(dir);
      write_bytes(dir / "big.bin", 256 * 1024, 'o');
    }
    old_text_ = read_file(downloads_ / "big.bin");
    struct stat st {};
    ::stat(sshd_.work_dir().c_str(), &st);
    chown_tree(uploads_, st.st_uid, st.st_gid);  // the SSH user's, who writes there
  }

  TempDir root_;
  fs::path home_ = root_.path() / "home";
  fs::path local_dir_ = root_.path() / "outgoing";
  fs::path downloads_ = root_.path() / "downloads";
  std::string old_text_;
  Sshd sshd_;
  SlowRelay relay_{sshd_.port(), kLinkRate};
  fs::path remote_dir_ = sshd_.work_dir() / "outgoing";
  fs::path uploads_ = sshd_.work_dir() / "uploads";
};

TEST_P(QuitDuringTransfer, NothingOfTheProgramOutlivesItAndOnlyTheOldFileStays) {
  const Case& c = GetParam();
  const fs::path folder = c.upload ? uploads_ : downloads_;
  const fs::path old_file = folder / "big.bin";
  ServedApp app(with_home(home_));
  BridgeClient page(app.port(), app.token());
  set_backend(page, c.backend);
  const auto transfer =
      c.upload ? page.send_call("filer_upload_file",
                                pane_args(c.route, {{"localPath", (local_dir_ / "big.bin").string()},
                                                    {"remotePath", old_file.string()}}))
               : page.send_call("filer_download_file",
                                pane_args(c.route, {{"remotePath", (remote_dir_ / "big.bin").string()},
                                                    {"saveTo", old_file.string()}}));
  ASSERT_TRUE(eventually([&] { return bytes_besides(folder, old_file) >= kUnderWay; }, 60s))
      << "the transfer never got under way\n" << app.stderr_text();
  // The slow link keeps it far from done.
  ASSERT_FALSE(page.wait_reply(transfer, 0ms)) << "answered before the end came";

  // Every process of ours now, and later any process still naming the target folder (an scp).
  const auto ours = descendant_pids(app.pid());
  if (c.child != nullptr) {
    EXPECT_TRUE(std::any_of(ours.begin(), ours.end(), [&](pid_t p) { return program_name(p) == c.child; }))
        << "the transfer runs no " << c.child << ": the case does not test what it names";
  }
  if (c.sigterm) ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  else (void)page.send_call("quit_app");
  ASSERT_EQ(app.wait_exit(20s), 0) << app.stderr_text();

  const auto exited = std::chrono::steady_clock::now();
  const auto left_alive = [&] {
    std::vector<pid_t> alive = processes_with(folder.string());
    for (const pid_t p : ours)
      if (!process_ended(p)) alive.push_back(p);
    std::sort(alive.begin(), alive.end());
    alive.erase(std::unique(alive.begin(), alive.end()), alive.end());
    return alive;
  };
  EXPECT_TRUE(eventually([&] { return left_alive().empty(); }, 3s)) << [&] {
    std::string names;
    for (const pid_t p : left_alive()) names += fmt::format(" {} ({})", p, program_name(p));
    return "still running 3 s after the end:" + names;
  }();
  // Besides the old file, only a partial file on the server.
  const auto unexpected = [&] {
    std::vector<std::string> out;
    for (const auto& name : names_in(folder))
      if (name != "big.bin" && !(c.upload && name.starts_with(".brisquel-part-"))) out.push_back(name);
    return out;
  };
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(5s - (std::chrono::steady_clock::now() - exited));
  EXPECT_TRUE(eventually([&] { return unexpected().empty(); }, left))
      << "left in the target folder: " << fmt::format("{}", fmt::join(unexpected(), ", "));
  EXPECT_TRUE(read_file(old_file) == old_text_) << "the old file was changed";
}

INSTANTIATE_TEST_SUITE_P(EveryBackend, QuitDuringTransfer,
                         testing::Values(Case{"builtin_download_quit", false, "builtin", "builtin", nullptr, false},
                                         Case{"builtin_download_sigterm", false, "builtin", "builtin", nullptr, true},
                                         Case{"sftp_download_quit", false, "sftp", "ssh", "ssh", false},
                                         Case{"sftp_download_sigterm", false, "sftp", "ssh", "ssh", true},
                                         Case{"scp_download_quit", false, "scp", "ssh", "scp", false},
                                         Case{"scp_download_sigterm", false, "scp", "ssh", "scp", true},
                                         Case{"builtin_upload_quit", true, "builtin", "builtin", nullptr, false},
                                         Case{"sftp_upload_sigterm", true, "sftp", "ssh", "ssh", true},
                                         Case{"scp_upload_quit", true, "scp", "ssh", "scp", false}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bq::test
