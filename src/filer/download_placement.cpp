/*
 * Works out each entry's local target and reports the names of those already present, keeping the
 * order of the request.
 */
#include "filer/download_placement.hpp"

#include <sys/stat.h>

#include "filer/text.hpp"

namespace bq::filer {
std::vector<std::string> check_existing_download_files(const std::vector<std::string>& remote_paths,
                                                       const std::string& save_to_dir, const std::string& base_path) {
  std::vector<std::string> out;
  for (const auto& remote : remote_paths) {
    const auto target = download_target(save_to_dir, remote, base_path);
    if (!target) continue;
    struct stat st {};
    // lstat examines the entry itself, so a link is found whether or not its target exists.
    if (::lstat(target->c_str(), &st) != 0) continue;
    auto name = target->filename().string();
    if (name.empty()) name = target->parent_path().filename().string();  // a folder written with a trailing "/"
    // Skips a name that decoding would alter, because the answer would then no longer match the
    // name on disk.
    if (name.empty() || decode_lossy(name) != name) continue;
    out.push_back(name);
  }
  return out;
}

}  // namespace bq::filer
