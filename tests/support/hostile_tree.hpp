#pragma once
// A directory of names that break naive listings and quoting: runs of spaces, leading and trailing
// spaces, a leading dash, a line feed, an arrow, a byte that is not UTF-8, a question mark, a quote,
// a folder with a space and a link whose name holds an arrow. Each file's size is distinct.
#include <filesystem>
#include <string>
#include <vector>

namespace bq::test {

void make_hostile_tree(const std::filesystem::path& dir);

// "name[ dir][ link] size" per entry in listing order, as every route must show the tree; names as a
// route that keeps every byte shows them (the byte 0xff as U+FFFD). A folder's size is `dir_size`.
std::vector<std::string> hostile_tree_rows(const std::string& dir_size);

}  // namespace bq::test
