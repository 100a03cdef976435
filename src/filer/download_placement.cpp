#include "filer/download_placement.hpp"

#include <sys/stat.h>

#include "filer/text.hpp"

namespace bq::filer {
namespace {

// The components of a remote path; an absolute path begins with "/".
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.starts_with('/')) out.push_back("/");
  std::size_t at = 0;
  while (at <= path.size()) {
    auto end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const auto part = path.substr(at, end - at);
    if (!part.empty() && part != ".") out.push_back(part);
    at = end + 1;
  }
  return out;
}

}  // namespace

std::optional<std::filesystem::path> download_target(std::string_view save_to_dir, std::string_view remote_path,
                                                     std::string_view base_path) {
  const auto entry = components(remote_path);
  const auto base = components(base_path);
  if (entry.size() < base.size()) return std::nullopt;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (entry[i] != base[i]) return std::nullopt;
  }
  std::filesystem::path target{std::string(save_to_dir)};
  for (std::size_t i = base.size(); i < entry.size(); ++i) {
    if (entry[i] == ".." || entry[i] == "/") return std::nullopt;
    target /= std::string(entry[i]);
  }
  return target;
}

std::vector<std::string> check_existing_download_files(const std::vector<std::string>& remote_paths,
                                                       const std::string& save_to_dir, const std::string& base_path) {
  std::vector<std::string> out;
  for (const auto& remote : remote_paths) {
    const auto target = download_target(save_to_dir, remote, base_path);
    if (!target) continue;
    struct stat st {};
    if (::lstat(target->c_str(), &st) != 0) continue;
    auto name = target->filename().string();
    if (name.empty()) name = target->parent_path().filename().string();  // a folder written with a trailing "/"
    if (name.empty() || decode_lossy(name) != name) continue;
    out.push_back(name);
  }
  return out;
}

}  // namespace bq::filer
