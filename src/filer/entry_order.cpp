#include "filer/entry_order.hpp"

#include <algorithm>
#include <string_view>

namespace bq::filer {

void sort_entries(std::vector<FileEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    // std::string compares char, which is signed here; names compare as unsigned bytes.
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
  });
}

}  // namespace bq::filer
