/*
 * Brings one file's bytes into a local partial file in one of three ways: a read and write loop,
 * an scp child, or a fetch function handed in by the caller. The first two start from a newly
 * created empty file; the third clears the path, lets the function place the file and then checks
 * what is there. Errors come back as text, and the functions here do not remove the partial file
 * after a failure.
 */
#include "filer/fetch_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "base/one_line.hpp"
#include "base/sys_error.hpp"
#include "base/try.hpp"
#include "filer/runners.hpp"
#include "filer/work_stop.hpp"
#include "platform/home.hpp"
#include "platform/remove_tree.hpp"
#include "platform/spawn.hpp"
#include "platform/unique_fd.hpp"
#include "transfer/api.hpp"

namespace bq::filer {
namespace fs = std::filesystem;
namespace {

using Result = std::expected<void, std::string>;

std::unexpected<std::string> os_error(int err) { return std::unexpected(base::os_error_text(err)); }

// A fresh partial file, 0600, never through a link.
std::expected<platform::UniqueFd, std::string> create_partial(const fs::path& partial) {
  (void)::unlink(partial.c_str());
  // O_EXCL fails the open if another entry took the name after the unlink, so the bytes go only
  // into a file made here.
  platform::UniqueFd fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return os_error(errno);
  return fd;
}

}  // namespace

Result fetch_local_copy(const std::string& source, const fs::path& partial) {
  const auto src_path = BQ_TRY(platform::expand_tilde(source));
  platform::UniqueFd in(::open(src_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return os_error(errno);
  struct stat st {};
  // Asked of the open descriptor, so the answer is about the very file being read, even if the
  // name is replaced meanwhile.
  if (::fstat(in.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(fmt::format("Not a regular file: {}", source));
  auto out = BQ_TRY(create_partial(partial));
  std::array<char, 65536> buffer{};
  for (;;) {
    auto n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    if (n == 0) return {};
    // A write may take less than it was given: if 40000 of 65536 bytes go out, `at` moves on by
    // 40000 and the loop repeats for the other 25536.
    for (const char* at = buffer.data(); n > 0;) {
      const auto w = ::write(out.get(), at, static_cast<std::size_t>(n));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return os_error(errno);
      at += w;
      n -= w;
    }
  }
}

Result fetch_scp_copy(const std::string& host, const std::string& remote, const fs::path& partial) {
  (void)BQ_TRY(create_partial(partial));
  const auto cmd = BQ_TRY(transfer::scp_download_command(host, remote, partial.string(), false));
  // scp has no time limit of its own (a large file takes its time) and a server may never answer it:
  // the pane's cancel and its close end it, with the ssh it started.
  platform::RunOptions options;
  options.stop = pane_stop();
  auto r = platform::run_capture(cmd, options);
  if (!r) return std::unexpected(fmt::format("Failed to execute scp download: {}", r.error()));
  // Tested before the exit status, or a cancelled transfer would be reported as a failed download.
  if (r->stopped) return std::unexpected(cancelled_text("Transfer"));
  if (!r->ok()) return std::unexpected(fmt::format("SCP download failed: {}", base::message_lines(transfer::child_failure_text(*r, {}))));
  // The copy's mode is 0600 whatever the remote mode was.
  if (::chmod(partial.c_str(), 0600) != 0) return os_error(errno);
  return {};
}

Result fetch_sftp_copy(lib::CallContext* ctx, const std::string& remote, const fs::path& partial,
                       const std::function<Result(lib::CallContext& ctx)>& fetch) {
  // Refused before the partial path is touched; `fetch` takes the context by reference, so null
  // cannot be passed on.
  if (ctx == nullptr) return std::unexpected(std::string("The SFTP routes need the application's state"));
  (void)platform::remove_entry(partial.string());
  if (auto fetched = fetch(*ctx); !fetched) return fetched;
  struct stat st {};
  // lstat sees the entry itself: a link at this path is refused here, where the chmod below would
  // follow it.
  if (::lstat(partial.c_str(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(fmt::format("Not a regular file: {}", remote));
  if (::chmod(partial.c_str(), 0600) != 0) return os_error(errno);
  return {};
}

}  // namespace bq::filer
