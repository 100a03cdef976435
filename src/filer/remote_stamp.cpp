/*
 * Reads a file's size and last-write time by one of three routes: stat on this machine, a STAT
 * request over SFTP, or a `stat` command in a shell whose output is parsed. All three keep "no
 * such file" apart from "could not tell", so a failed look is not taken for a deleted file. The
 * unit of the time depends on the route, so a stamp should be compared only with one from the same
 * route.
 */
#include "filer/remote_stamp.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <sstream>

#include <fmt/format.h>

#include "base/one_line.hpp"
#include "base/sys_error.hpp"
#include "filer/runners.hpp"
#include "filer/text.hpp"

namespace bq::filer {
namespace {

constexpr auto kNoSuchFile = static_cast<std::uint32_t>(sftp::StatusCode::NoSuchFile);

// "SIZE SECONDS" or "SIZE SECONDS.FRACTION" as `stat` printed it.
std::optional<RemoteStamp> parse_stat_line(const std::string& line) {
  std::istringstream in(line);
  std::uint64_t size = 0;
  std::string time;
  // Both fields must be there and nothing but white space may follow.
  if (!(in >> size >> time) || !(in >> std::ws).eof()) return std::nullopt;
  const auto dot = time.find('.');
  const std::string seconds = time.substr(0, dot);
  std::string fraction = dot == std::string::npos ? "0" : time.substr(dot + 1);
  const auto digits = [](const std::string& t, std::size_t most) {
    return !t.empty() && t.size() <= most && t.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(seconds, 12) || !digits(fraction, 9)) return std::nullopt;
  // Pads on the right because the digits are a decimal fraction: "12.5" has the fraction
  // "500000000" and gives 12500000000 nanoseconds, while "12" gives 12000000000.
  fraction.resize(9, '0');
  return RemoteStamp{size, std::stoll(seconds) * 1'000'000'000 + std::stoll(fraction)};
}

}  // namespace

Stamp local_stamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // ENOTDIR means that a component before the last is not a folder, so the file cannot exist
    // either.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return std::unexpected(base::os_error_text(errno));
  }
  return RemoteStamp{static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

Stamp sftp_stamp(sftp::SftpClient& client, const std::string& path) {
  auto attrs = client.stat(path);
  if (!attrs && attrs.error().is_status(kNoSuchFile)) return std::nullopt;
  if (!attrs) return std::unexpected(fmt::format("SFTP metadata failed: {}", attrs.error().text()));
  // The server may leave out either attribute, and 0 then stands in for it. The time stays in
  // whole seconds.
  return RemoteStamp{attrs->size.value_or(0), attrs->mtime.value_or(0)};
}

// "missing", or the size and the time: GNU `stat` gives nanoseconds, busybox whole seconds, and
// BSD's (macOS, FreeBSD, OpenBSD: no `-c`) takes its own format after `-f`.
Stamp shell_stamp(const ShellRoute& shell, const std::string& path) {
  // `-e` follows links, so a dangling link counts as missing. The first two `stat` forms hide
  // their complaints, as failing there just means trying the next; the last one keeps its own for
  // the error message.
  const auto line = fmt::format(
      "p={}; if [ ! -e \"$p\" ]; then echo missing; "
      "else stat -L -c '%s %.9Y' -- \"$p\" 2>/dev/null || stat -L -c '%s %Y' -- \"$p\" 2>/dev/null || "
      "stat -L -f '%z %m' -- \"$p\"; fi",
      shell.word(path));
  auto r = shell.run(line, kProbeLimit);
  if (!r) return std::unexpected(r.error());
  if (!r->ok()) return std::unexpected(fmt::format("{} stat failed: {}", shell.label(), child_error_text(*r, kProbeLimit)));
  const std::string out(trim_white_space(decode_lossy(r->out)));
  if (out == "missing") return std::nullopt;
  auto stamp = parse_stat_line(out);
  if (!stamp) return std::unexpected(fmt::format("{} stat answered \"{}\"", shell.label(), base::one_line(out)));
  return stamp;
}

}  // namespace bq::filer
