/*
 * Builds a folder of awkward names and gives the rows a listing of it should show; the two lists
 * must be changed together, as the sizes in the rows come from the contents written.
 */
#include "support/hostile_tree.hpp"

#include <fstream>

namespace bq::test {

void make_hostile_tree(const std::filesystem::path& d) {
  std::ofstream(d / "two  spaces") << "abc";
  std::ofstream(d / " lead") << "a";
  std::ofstream(d / "trail ") << "ab";
  std::ofstream(d / "-dash") << "abcd";
  std::ofstream(d / "new\nline") << "abcde";
  std::ofstream(d / "a -> b") << "abcdef";
  // The literal is split because the b would otherwise be read as another digit of the hex escape.
  std::ofstream(d / "bad\xff" "byte") << "abcdefg";
  std::ofstream(d / "q?mark") << "abcdefgh";
  std::ofstream(d / "it's") << "abcdefghi";
  std::filesystem::create_directory(d / "sub dir");
  std::filesystem::create_symlink("two  spaces", d / "link -> x");
}

// The folder comes first, then the names in byte order. The link's size is the length of its
// target, 11 for "two  spaces".
std::vector<std::string> hostile_tree_rows(const std::string& dir_size) {
  return {"sub dir dir " + dir_size, " lead 1", "-dash 4", "a -> b 6", "bad\xEF\xBF\xBD" "byte 7", "it's 9",
          "link -> x link 11", "new\nline 5", "q?mark 8", "trail  2", "two  spaces 3"};
}

}  // namespace bq::test
