#pragma once
#include <vector>

#include "filer/records.hpp"

namespace bq::filer {

// The order of every listing: a stable sort, directories first, then names byte by byte (a name that
// is a prefix of another first), so "Zeta" comes before "alpha".
void sort_entries(std::vector<FileEntry>& entries);

}  // namespace bq::filer
