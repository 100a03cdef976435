/*
 * Asks a host, with one shell script over ssh, what a folder holds and which links in it lead to
 * folders or nowhere. remote_folder builds the script, runs it under a time limit and a stop flag,
 * and hands its output to read_remote_folder. Script and reader share one format, NUL-ended
 * records whose first letter tells the kind, since a file name may hold a line feed but no NUL. A
 * change on one side needs the same on the other.
 */
#include "transfer/remote_folder_links.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/one_line.hpp"
#include "platform/openssh_env.hpp"
#include "platform/spawn.hpp"
#include "transfer/child_failure.hpp"
#include "transfer/openssh_command.hpp"

namespace bq::transfer {
namespace {

// A query that hangs (a host that never answers) is ended, not waited for forever.
const platform::RunOptions kQuery{.time_limit = std::chrono::seconds(60), .env = platform::no_askpass_env()};

// `$(cd -P … && pwd -P && echo .)` keeps a real path whole, a trailing line feed of its name too; the
// last two characters ("\n.") are cut after.
constexpr std::string_view kEntries =
    "e=$1; shift; for x do n=${x#\"$e\"/./}; "
    "if [ -L \"$x\" ]; then "
    "if [ -d \"$x\" ]; then t=$(cd -P -- \"$x\" 2>/dev/null && pwd -P && echo .) || t=..; printf 'D%s\\0%s\\0' \"$n\" \"${t%??}\"; "
    "elif [ -e \"$x\" ]; then printf 'f%s\\0' \"$n\"; else printf 'X%s\\0' \"$n\"; fi; "
    "elif [ -d \"$x\" ]; then printf 'd%s\\0' \"$n\"; else printf 'f%s\\0' \"$n\"; fi; done";
// With e=./a, find gives a path such as ./a/./b/c; the prefix is cut and "Bb/c" printed. A link to
// a file meets neither test and prints nothing.
constexpr std::string_view kLinks =
    "e=$1; shift; for x do if [ -d \"$x\" ] || [ ! -e \"$x\" ]; then printf 'B%s\\0' \"${x#\"$e\"/./}\"; fi; done";

}  // namespace

bool RemoteFolder::holds_links() const {
  return std::ranges::any_of(entries, [](const RemoteFolderEntry& e) {
    return e.kind == RemoteFolderEntry::Kind::FolderLink || e.kind == RemoteFolderEntry::Kind::Dangling ||
           e.holds_links;
  });
}

std::string remote_folder_script(std::string_view dir, std::string_view name) {
  // The "./" keeps a name that begins with a dash from being read as an option. The "/." after it
  // makes find enter a folder reached through a link, and `! -name . -prune` stops the first find
  // at direct entries. A find that fails ends the script with 1, so a listing with gaps is not
  // taken for a whole one.
  return fmt::format(
      "cd -- {0} || exit 1; e={1}; "
      "if [ -L \"$e\" ] && [ ! -e \"$e\" ]; then printf 'X\\0'; exit 0; fi; "
      "[ -d \"$e\" ] || exit 0; "
      "r=$(cd -P -- \"$e\" && pwd -P && echo .) || exit 1; printf 'R%s\\0' \"${{r%??}}\"; "
      "find \"$e/.\" ! -name . -prune -exec sh -c {2} sh \"$e\" {{}} + || exit 1; "
      "find \"$e/.\" -type l -exec sh -c {3} sh \"$e\" {{}} + || exit 1",
      remote_shell_word(dir), shell_quote(fmt::format("./{}", name)), shell_quote(kEntries), shell_quote(kLinks));
}

std::optional<RemoteFolder> read_remote_folder(std::string_view out) {
  std::vector<std::string_view> records;
  while (!out.empty()) {
    const auto end = out.find('\0');
    if (end == std::string_view::npos) return std::nullopt;  // cut short: not a whole answer
    records.push_back(out.substr(0, end));
    out.remove_prefix(end + 1);
  }
  RemoteFolder folder;
  // A file, or a name with nothing there, prints nothing and exits 0: no error, `folder` just
  // stays false.
  if (records.empty()) return folder;
  if (records.size() == 1 && records[0] == "X") {
    folder.dangling = true;
    return folder;
  }
  if (!records[0].starts_with('R') || records[0].size() < 2) return std::nullopt;
  folder.folder = true;
  folder.real = records[0].substr(1);
  std::vector<std::string_view> below;  // paths of the links scp fails on
  for (std::size_t i = 1; i < records.size(); ++i) {
    const auto r = records[i];
    if (r.size() < 2) return std::nullopt;
    const auto rest = r.substr(1);
    using Kind = RemoteFolderEntry::Kind;
    switch (r[0]) {
      case 'd': folder.entries.push_back({std::string(rest), Kind::Folder}); break;
      case 'f': folder.entries.push_back({std::string(rest), Kind::Other}); break;
      case 'X': folder.entries.push_back({std::string(rest), Kind::Dangling}); break;
      case 'D':
        // The target is the next record, hence the extra step of i. It may be empty: when cd fails
        // the script sets t to "..", and cutting two characters leaves nothing.
        if (++i == records.size()) return std::nullopt;
        folder.entries.push_back({std::string(rest), Kind::FolderLink, std::string(records[i])});
        break;
      case 'B': below.push_back(rest); break;
      default: return std::nullopt;
    }
  }
  // Done last, since the B records follow the entries. The slash keeps folder "a" from claiming
  // "ab/link".
  for (auto& e : folder.entries) {
    if (e.kind != RemoteFolderEntry::Kind::Folder) continue;
    const std::string prefix = e.name + "/";
    e.holds_links = std::ranges::any_of(below, [&](std::string_view p) { return p.starts_with(prefix); });
  }
  return folder;
}

std::expected<RemoteFolder, std::string> remote_folder(const std::string& host, std::string_view dir,
                                                      std::string_view name, const std::atomic<bool>* stop) {
  auto argv = remote_script_command(host, remote_folder_script(dir, name));
  if (!argv) return std::unexpected(argv.error());
  auto options = kQuery;
  options.stop = stop;
  auto r = platform::run_capture(*argv, options);
  if (!r) return std::unexpected(r.error());
  // Asked before ok(), so a cancel is reported as one and not as a failed find.
  if (r->stopped) return std::unexpected(std::string("Transfer cancelled"));
  if (!r->ok()) return std::unexpected(base::one_line(child_failure_text(*r, *kQuery.time_limit, "find")));
  auto folder = read_remote_folder(r->out);
  if (!folder) return std::unexpected(std::string("the host's listing came back unreadable"));
  return std::move(*folder);
}

}  // namespace bq::transfer
