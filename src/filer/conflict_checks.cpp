/*
 * Answers which targets of an upload or a paste are already taken. The public checks open the
 * pane's route, then build two parallel lists, the tests to run and the names to report, and
 * names_that_exist joins them again by index. run_existence_tests does the testing itself, with
 * stat calls locally or with generated scripts on a shell route, where the output must hold
 * exactly one digit per test. A failed test or batch fails the whole check, so no partial list is
 * returned.
 */
#include "filer/conflict_checks.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "base/try.hpp"
#include "filer/paste_plan.hpp"
#include "filer/runners.hpp"
#include "filer/text.hpp"
#include "platform/home.hpp"

namespace bq::filer {
namespace {

// Used for the paste check, which may be asked without a pane id and does not offer the external
// SFTP route.
constexpr RouteRules kCheckRules{.pane_id_required = false, .has_external_sftp = false};
// The questions before an upload go where the upload goes: over the pane's SFTP connection on the
// external SFTP backend.
constexpr RouteRules kUploadCheckRules{.pane_id_required = false, .has_external_sftp = true};
// A command line stays well below what `ssh` and the remote shell take; longer lists take more children.
constexpr std::size_t kMaxScript = 64 * 1024;

std::expected<bool, std::string> local_exists(const ExistenceTest& t) {
  const std::string path = BQ_TRY(platform::expand_tilde(t.path));
  // stat follows links, so a link to a folder passes as a folder. lstat looks at the entry itself,
  // so a link whose target is gone still counts as existing.
  struct stat st {};
  const int rc = t.folder_only ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc == 0) return !t.folder_only || S_ISDIR(st.st_mode);
  // ENOENT alone means absent. Other errors, such as a denied search permission on a parent, leave
  // the question open and are returned as failures.
  if (errno == ENOENT) return false;
  return std::unexpected(fmt::format("{}: {}", path, base::os_error_text(errno)));
}

std::expected<std::vector<bool>, std::string> shell_batch(const ShellRoute& route, const std::vector<ExistenceTest>& tests) {
  const auto what = fmt::format("{} check failed: ", route.label());
  auto r = route.run(existence_script(route, tests), kStepLimit);
  if (!r) return std::unexpected(what + r.error());
  // Digits printed before a bad exit are discarded, since the rest of the tests may not have run.
  if (!r->ok()) return std::unexpected(what + child_error_text(*r, kStepLimit));
  std::vector<bool> out;
  for (char c : std::string_view(r->out)) {
    // A line feed is accepted only once all digits are in. With three tests "101\n" passes, while
    // "10\n" stops at its line feed.
    if (c == '0' || c == '1') out.push_back(c == '1');
    else if (c != '\n' || out.size() != tests.size()) return std::unexpected(what + "unexpected answer from the shell");
  }
  // Catches what the loop lets through: output cut off before the line feed, as in "101", and
  // digits that follow it, as in "101\n1".
  if (out.size() != tests.size() || !r->out.ends_with('\n')) return std::unexpected(what + "unexpected answer from the shell");
  return out;
}

// The source's last component, trailing "/" ignored; empty when it has none that names an entry.
std::string last_name(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // With the slashes stripped, "/a/b//" gives "b", while "/" has become empty and gives an empty
  // name.
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name == "." || name == ".." ? std::string{} : std::string(name);
}

std::expected<std::vector<std::string>, std::string> names_that_exist(EntryRoute& route, const std::vector<ExistenceTest>& tests,
                                                                      const std::vector<std::string>& names) {
  const auto found = BQ_TRY(route.exist(tests));
  std::vector<std::string> out;
  // tests[i] and names[i] must describe the same entry, so callers push to both lists together.
  // Order and duplicates are kept.
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i]) out.push_back(names[i]);
  }
  return out;
}

}  // namespace

// Each test ends in a printf on either branch, so an absent entry does not turn into a failing
// exit status. For two tests of which the first exists, the output is "10" and a line feed.
std::string existence_script(const ShellRoute& route, const std::vector<ExistenceTest>& tests) {
  std::string script;
  for (const auto& t : tests) {
    const auto w = route.word(t.path);
    // -d and -e both follow links. The added -L test finds a dangling link, which -e alone would
    // report as absent.
    if (t.folder_only) script += fmt::format("if [ -d {} ]; then printf 1; else printf 0; fi; ", w);
    else script += fmt::format("if [ -e {0} ] || [ -L {0} ]; then printf 1; else printf 0; fi; ", w);
  }
  return script + "printf '\\n'";
}

std::expected<std::vector<bool>, std::string> run_existence_tests(const ShellRoute* route, const std::vector<ExistenceTest>& tests) {
  std::vector<bool> out;
  if (route == nullptr) {
    for (const auto& t : tests) out.push_back(BQ_TRY(local_exists(t)));
    return out;
  }
  // With no tests the loop is skipped and no child is started.
  std::size_t at = 0;
  while (at < tests.size()) {
    // As many tests as fit in one command line, at least one.
    std::size_t end = at, size = 0;
    // A test is estimated at twice its path plus 64 bytes, because the longer form writes the path
    // twice. A 100-byte path counts as 264, so 248 such tests fit below 65536. The `end == at`
    // case lets one oversized test through; without it the loop would never advance.
    while (end < tests.size() && (end == at || size + tests[end].path.size() * 2 + 64 < kMaxScript)) {
      size += tests[end].path.size() * 2 + 64;
      ++end;
    }
    const std::vector<ExistenceTest> batch(tests.begin() + static_cast<std::ptrdiff_t>(at), tests.begin() + static_cast<std::ptrdiff_t>(end));
    const auto found = BQ_TRY(shell_batch(*route, batch));
    // Batches are appended in order, so out[i] still belongs to tests[i].
    out.insert(out.end(), found.begin(), found.end());
    at = end;
  }
  return out;
}

std::expected<bool, std::string> check_existing_upload_file(const PaneTarget& target, const std::string& remote_path,
                                                            const BackendReader& backend, lib::CallContext* ctx) {
  // Comes before the route is opened, so an unknown pane type gets this message and not one from
  // the route.
  if (!target.side) return std::unexpected(fmt::format("Unknown paneType: {}", target.pane_type));
  const auto route = BQ_TRY(open_entry_route(target, kUploadCheckRules, backend, ctx));
  if (auto ok = check_operand(remote_path); !ok) return std::unexpected(ok.error());
  // The path stands in as its own name, since only whether the list is empty matters. Anything at
  // that path counts, a folder included.
  const auto found = BQ_TRY(names_that_exist(*route, {{remote_path, false}}, {remote_path}));
  return !found.empty();
}

std::expected<std::vector<std::string>, std::string> check_existing_upload_items(const PaneTarget& target,
                                                                                 const std::vector<std::string>& local_paths,
                                                                                 const std::string& remote_dir,
                                                                                 const BackendReader& backend,
                                                                                 lib::CallContext* ctx) {
  const auto route = BQ_TRY(open_entry_route(target, kUploadCheckRules, backend, ctx));
  if (auto ok = check_operand(remote_dir); !ok) return std::unexpected(ok.error());
  const std::string base = trim_destination(remote_dir);
  std::vector<ExistenceTest> tests;
  std::vector<std::string> names;
  for (const auto& local : local_paths) {
    const std::string name = last_name(local);
    // An unusable name is skipped here, so the other items still get an answer; the paste check
    // below fails instead.
    if (name.empty() || !check_operand(name)) continue;  // nothing the upload could write
    // A folder is merged into a folder of its name; only a file replaces whatever has its name.
    struct stat st {};
    const auto expanded = platform::expand_tilde(local);
    // A local path that cannot be expanded or read counts as a file, which selects the wider test:
    // whatever has that name is reported.
    const bool folder = expanded && ::stat(expanded->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    tests.push_back({base + "/" + name, folder});
    names.push_back(name);
  }
  return names_that_exist(*route, tests, names);
}

std::expected<std::vector<std::string>, std::string> check_existing_copy_items(const PaneTarget& target,
                                                                               const std::vector<std::string>& sources,
                                                                               const std::string& dest, const BackendReader& backend,
                                                                               lib::CallContext* ctx) {
  const auto route = BQ_TRY(open_entry_route(target, kCheckRules, backend, ctx));
  if (auto ok = check_operand(dest); !ok) return std::unexpected(ok.error());
  const std::string base = trim_destination(dest);
  std::vector<ExistenceTest> tests;
  std::vector<std::string> names;
  for (const auto& source : sources) {
    // Such a source has no text after its last slash, so there is no name to ask about.
    if (source.empty() || source.ends_with('/')) continue;
    const auto slash = source.rfind('/');
    const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    if (auto ok = check_operand(name); !ok) return std::unexpected(ok.error());
    // Not limited to folders: a copied folder also conflicts with a file or a link of its name.
    tests.push_back({base + "/" + name, false});
    names.push_back(name);
  }
  return names_that_exist(*route, tests, names);
}

}  // namespace bq::filer
