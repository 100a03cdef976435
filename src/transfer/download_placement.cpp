/*
 * Maps a remote path to a local one by comparing whole components with the base folder and joining
 * the rest to the local folder.
 */
#include "transfer/download_placement.hpp"

#include <string>
#include <vector>

namespace bq::transfer {
namespace {

// The components of a remote path; an absolute path begins with "/".
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.starts_with('/')) out.push_back("/");
  std::size_t at = 0;
  // At `at == size()` substr is still valid and gives an empty part, which is dropped: "/srv//a/"
  // becomes "/", "srv", "a".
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
    // A "/" can remain only when the base has no components, as with base "" and entry "/etc";
    // appending it would make `/=` discard the local folder.
    if (entry[i] == ".." || entry[i] == "/") return std::nullopt;
    target /= std::string(entry[i]);
  }
  return target;
}

}  // namespace bq::transfer
