/*
 * Flattens a folder into a map that two trees can be compared by, and looks for leftover partial
 * names.
 */
#include "support/transfer_trees.hpp"

#include "support/test_files.hpp"

namespace bq::test {

namespace fs = std::filesystem;

std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // `is_directory` follows links, so a link to a folder also reads "<dir>", though the iterator
    // does not descend into it.
    out[fs::relative(e.path(), root).string()] = e.is_directory() ? "<dir>" : read_file(e.path());
  }
  return out;
}

bool has_partials(const fs::path& root) {
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.path().filename().string().starts_with(".brisquel-part-")) return true;
  return false;
}

}  // namespace bq::test
