/*
 * Turns clipboard sources and a destination into target paths, and looks at three depths for a
 * paste that would hit its own source. plan_paste compares the paths as text, check_local_paste
 * compares them again once realpath has resolved their links, and check_same_file compares the
 * files behind them by device and inode. The first two meet in check_pair, so they refuse in the
 * same words. Files are only looked up here, not changed, so an answer holds for the moment of the
 * check.
 */
#include "filer/paste_plan.hpp"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>

#include <fmt/format.h>

#include "base/one_line.hpp"

namespace bq::filer {
namespace {

std::unexpected<std::string> onto_itself(std::string_view name) { return std::unexpected(refused_onto_itself(name)); }

std::unexpected<std::string> into_itself(std::string_view name) {
  return std::unexpected(fmt::format("Refusing to paste the folder \"{}\" into itself", base::one_line(name)));
}

// Expects paths from lexical_normal, as a doubled or trailing "/" would spoil the prefix test. The
// "/" after the prefix keeps siblings apart: "/a/b/c" is below "/a/b", "/a/bc" is not. Equality is
// tested first, so the index stays in range.
bool at_or_below(std::string_view path, std::string_view folder) {
  if (folder.empty() || folder == "/") return true;
  return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

std::expected<void, std::string> check_pair(std::string_view source, std::string_view target, std::string_view dest,
                                            std::string_view name) {
  // "/a/b" pasted into "/a" has the target "/a/b" and stops here; into "/a/b/c" only the next test
  // catches it.
  if (target == source) return onto_itself(name);
  if (at_or_below(dest, source)) return into_itself(name);
  return {};
}

std::optional<std::string> real_path(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

}  // namespace

std::string refused_onto_itself(std::string_view name) {
  return fmt::format("Refusing to paste \"{}\" onto itself", base::one_line(name));
}

std::string trim_destination(std::string_view dest) {
  while (!dest.empty() && dest.back() == '/') dest.remove_suffix(1);
  return std::string(dest);
}

// "/a//./b/" becomes "/a/b". Folding ".." into the component before it would name another place
// when that component is a link.
std::string lexical_normal(std::string_view path) {
  std::string out = path.starts_with('/') ? "/" : "";
  std::size_t at = 0;
  while (at <= path.size()) {
    auto end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const auto part = path.substr(at, end - at);
    if (!part.empty() && part != ".") {
      if (!out.empty() && out.back() != '/') out += '/';
      out += part;
    }
    at = end + 1;
  }
  return out;
}

std::expected<std::vector<PasteEntry>, std::string> plan_paste(const std::vector<std::string>& sources, std::string_view dest) {
  const std::string trimmed = trim_destination(dest);
  // A destination "/" trims to nothing, so the root is put back for the comparison; the target
  // still starts from the trimmed text and becomes "/name".
  const std::string dest_normal = lexical_normal(trimmed.empty() ? "/" : trimmed);
  std::vector<PasteEntry> plan;
  for (const auto& source : sources) {
    const std::string bare = trim_destination(source);
    const auto slash = bare.rfind('/');
    const std::string name = slash == std::string::npos ? bare : bare.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::unexpected("Invalid file name");
    PasteEntry e{source, name, trimmed + "/" + name};
    // One refused entry discards the whole plan: the caller gets a target for every source or for
    // none.
    if (auto ok = check_pair(lexical_normal(bare), lexical_normal(e.target), dest_normal, name); !ok) {
      return std::unexpected(ok.error());
    }
    plan.push_back(std::move(e));
  }
  return plan;
}

std::string source_folder(std::string_view source) {
  const std::string bare = trim_destination(source);
  const auto slash = bare.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : bare.substr(0, slash);
}

std::expected<void, std::string> check_resolved_paste(std::string_view real_folder, std::string_view name,
                                                      std::string_view real_dest) {
  const std::string folder(real_folder), dest(real_dest);
  return check_pair(lexical_normal(folder + "/" + std::string(name)), lexical_normal(dest + "/" + std::string(name)),
                    lexical_normal(dest), name);
}

std::expected<void, std::string> check_local_paste(const std::string& source, const std::string& dest_dir) {
  const std::string bare = trim_destination(source);
  const auto slash = bare.rfind('/');
  const std::string name = slash == std::string::npos ? bare : bare.substr(slash + 1);
  // Resolves the holding folder and not the entry, which may itself be a link. If "/tmp/l" links
  // to "/data", pasting "/data/x" into "/tmp/l" passes as text, but here its target becomes
  // "/data/x" and it is refused.
  const auto real_parent = real_path(source_folder(source));
  const auto real_dest = real_path(dest_dir.empty() ? "/" : dest_dir);
  if (!real_parent || !real_dest) return {};  // a missing side fails in the copy itself
  return check_resolved_paste(*real_parent, name, *real_dest);
}

std::expected<void, std::string> check_same_file(const std::string& source, const std::string& target, std::string_view name) {
  struct stat a {}, b {};
  if (::stat(source.c_str(), &a) != 0 || ::stat(target.c_str(), &b) != 0) return {};  // a missing side: nothing to compare
  // Inode numbers repeat across file systems, so the device must match as well.
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return onto_itself(name);
  return {};
}

}  // namespace bq::filer
