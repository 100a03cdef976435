#include "transfer/dangling_links.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/one_line.hpp"
#include "platform/openssh_env.hpp"
#include "platform/spawn.hpp"
#include "transfer/child_failure.hpp"
#include "transfer/openssh_command.hpp"
#include "transfer/transfer_paths.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;
using DirId = std::pair<dev_t, ino_t>;

// A query that hangs (a host that never answers) is ended, not waited for forever.
const platform::RunOptions kQuery{.time_limit = std::chrono::seconds(60), .env = platform::no_askpass_env()};

bool holds(const fs::path& dir, std::vector<DirId>& above) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const DirId id{st.st_dev, st.st_ino};
  if (std::ranges::find(above, id) != above.end()) return false;
  above.push_back(id);
  std::error_code ec;
  bool found = false;
  for (fs::directory_iterator it(dir, ec), end; !ec && !found && it != end; it.increment(ec))
    found = is_dangling_link(it->path()) || holds(it->path(), above);
  above.pop_back();
  return found;
}

}  // namespace

bool is_dangling_link(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  if (::stat(path.c_str(), &st) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR || errno == ELOOP;
}

bool holds_dangling_link(const fs::path& dir) {
  std::vector<DirId> above;
  return holds(dir, above);
}

std::string remote_dangling_links_script(std::string_view dir, std::string_view name) {
  return fmt::format("cd -- {} && find -L {} -type l -exec printf '%s\\0' {{}} +", remote_shell_word(dir),
                     shell_quote(fmt::format("./{}", name)));
}

std::optional<std::vector<std::string>> remote_dangling_links(const std::string& host, std::string_view dir,
                                                              std::string_view name, const std::atomic<bool>* stop) {
  auto argv = remote_script_command(host, remote_dangling_links_script(dir, name));
  if (!argv) return std::nullopt;
  auto options = kQuery;
  options.stop = stop;
  auto r = platform::run_capture(*argv, options);
  if (!r || r->stopped) return std::nullopt;
  if (!r->ok()) {
    base::diag("scp_link_check", fmt::format("The links below {} could not be listed: {}", base::one_line(name),
                                             base::one_line(child_failure_text(*r, *kQuery.time_limit, "find"))));
    return std::nullopt;
  }
  std::vector<std::string> links;
  std::string_view out = r->out;
  while (!out.empty()) {
    const auto end = out.find('\0');
    if (end == std::string_view::npos) return std::nullopt;  // cut short: not a whole answer
    auto path = out.substr(0, end);
    out.remove_prefix(end + 1);
    if (path.starts_with("./")) path.remove_prefix(2);
    links.push_back(join_remote(dir, path));
  }
  return links;
}

}  // namespace bq::transfer
