/*
 * Lists the size of each regular file under one entry, on the local disk or on a host through a
 * shell command, and tells whether a copy holds at least those bytes. Both listings use the same
 * keys, the path below the entry with "/" between names and "" when the entry is itself a file, so
 * check_copy can look one side's keys up in the other. A remote answer is used whole or not at
 * all: a bad record, a failed command or a cancel leaves no sizes rather than a partial list.
 */
#include "transfer/copy_sizes.hpp"

#include <charconv>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/messages.hpp"
#include "base/one_line.hpp"
#include "base/sys_error.hpp"
#include "base/try.hpp"
#include "platform/openssh_env.hpp"
#include "platform/spawn.hpp"
#include "transfer/child_failure.hpp"
#include "transfer/openssh_command.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;

// A size query that hangs (a host that never answers) is ended, not waited for forever; nobody is
// there to answer a question.
const platform::RunOptions kSizeQuery{.time_limit = std::chrono::seconds(60), .env = platform::no_askpass_env()};

std::unexpected<std::string> unreadable(std::string_view why) {
  return std::unexpected(fmt::format("Cannot tell the sizes to expect: {}", why));
}

}  // namespace

std::expected<FileSizes, std::string> local_file_sizes(const fs::path& entry) {
  FileSizes out;
  std::error_code ec;
  // Follows links, so a link to a file counts with its target's size.
  if (fs::is_regular_file(entry, ec)) {
    const auto size = fs::file_size(entry, ec);
    if (ec) return unreadable(fmt::format("{}: {}", entry.string(), ec.message()));
    out[""] = size;
    return out;
  }
  if (!fs::is_directory(entry, ec)) return out;  // nothing scp would copy, or nothing there
  fs::recursive_directory_iterator it(entry, fs::directory_options::follow_directory_symlink, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Kept apart from `ec`, which ends the walk: an entry whose type cannot be told, such as a
    // link to nothing, is passed over, while a regular file without a readable size fails the
    // whole listing.
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    const auto size = it->file_size(kind);
    if (kind) return unreadable(fmt::format("{}: {}", it->path().string(), kind.message()));
    out[it->path().lexically_relative(entry).generic_string()] = size;
  }
  // A failed increment also leaves the iterator at the end, so only `ec` tells a broken walk from
  // a finished one.
  if (ec) return unreadable(fmt::format("{}: {}", entry.string(), ec.message()));
  return out;
}

std::string remote_sizes_script(std::string_view dir, std::string_view name) {
  // Nothing there is an empty answer, not a failure: the comparison then names what is missing.
  // `wc -c` prints the size alone (BSD's with blanks before it, which the unquoted word drops);
  // a file it cannot read ends the answer with a failure rather than leave the file out.
  const auto entry = shell_quote(fmt::format("./{}", name));
  // Records end in NUL because a file name may hold blanks or newlines. The script is quoted once
  // more below, as it travels as one argument of the inner `sh -c`.
  const std::string each = "for f do s=$(wc -c < \"$f\") || exit 1; printf '%s %s\\0' $s \"$f\"; done";
  // The `-L` test lets a dangling link reach find, where `-e` alone is false. The `sh` after the
  // script fills `$0`; without it the first file would be taken for `$0` and left out.
  return fmt::format("cd -- {0} && if [ -e {1} ] || [ -L {1} ]; then find -L {1} -type f -exec sh -c {2} sh {{}} +; fi",
                     remote_shell_word(dir), entry, shell_quote(each));
}

// With the name "d", the record "5 ./d/sub/a" gives the key "sub/a" with size 5, and "5 ./d" gives
// the key "".
std::expected<FileSizes, std::string> read_remote_sizes(std::string_view out, std::string_view name) {
  const std::string root = fmt::format("./{}", name);
  FileSizes sizes;
  while (!out.empty()) {
    const auto end = out.find('\0');
    if (end == std::string_view::npos) return unreadable("the answer was cut short");
    const auto record = out.substr(0, end);
    out.remove_prefix(end + 1);
    // The first blank ends the size; later ones belong to the path.
    const auto space = record.find(' ');
    std::uint64_t size = 0;
    if (space == 0 || space == std::string_view::npos) return unreadable("an answer record without a size");
    const auto [end_of_size, ec] = std::from_chars(record.data(), record.data() + space, size);
    // The number must reach right up to the blank, so "12x ./d" is refused rather than read as 12.
    if (ec != std::errc() || end_of_size != record.data() + space) return unreadable("an answer record without a size");
    const auto path = record.substr(space + 1);
    std::string key;
    if (path == root) key = "";
    else if (path.starts_with(root + "/")) key = std::string(path.substr(root.size() + 1));
    else return unreadable("an answer record for another path");
    if (!sizes.emplace(std::move(key), size).second) return unreadable("a path answered twice");
  }
  return sizes;
}

// An empty map means the host answered and has no files there; nullopt means nothing is known, so
// the two must not be treated alike.
std::optional<FileSizes> remote_sizes_if_answered(const std::string& host, std::string_view dir, std::string_view name,
                                                  const std::atomic<bool>* stop) {
  auto sizes = [&]() -> std::expected<FileSizes, std::string> {
    const auto argv = BQ_TRY(remote_script_command(host, remote_sizes_script(dir, name)));
    auto options = kSizeQuery;
    options.stop = stop;
    auto r = platform::run_capture(argv, options);
    if (!r) return std::unexpected(r.error());
    if (r->stopped) return std::unexpected(std::string("stopped by a cancel"));
    if (!r->ok()) return std::unexpected(child_failure_text(*r, *kSizeQuery.time_limit, "find"));
    return read_remote_sizes(r->out, name);
  }();
  if (sizes) return std::move(*sizes);
  base::diag("scp_size_check", fmt::format("The size check of {} could not run, scp's exit status stands: {}",
                                           base::one_line(name), base::one_line(sizes.error())));
  return std::nullopt;
}

std::expected<void, std::string> check_copy(const FileSizes& want, const FileSizes& got, std::string_view name) {
  for (const auto& [path, size] : want) {
    const auto it = got.find(path);
    const std::uint64_t have = it == got.end() ? 0 : it->second;
    // A missing file fails even when 0 bytes are wanted. A larger one passes, and files found only
    // in `got` are not looked at.
    if (it != got.end() && have >= size) continue;
    const std::string shown = path.empty() ? std::string(name) : fmt::format("{}/{}", name, path);
    return std::unexpected(base::text(base::Msg::CopyIncomplete, shown, have, size));
  }
  return {};
}

std::uint64_t total_size(const FileSizes& sizes) {
  std::uint64_t total = 0;
  for (const auto& [path, size] : sizes) total += size;
  return total;
}

}  // namespace bq::transfer
