#pragma once
// Reads the text of `ls -la` into entries: GNU ls with --time-style=long-iso and -b (names escaped),
// or a plain `ls -la` (busybox, other systems) with the three-field date.
#include <cstddef>
#include <string_view>
#include <vector>

#include "filer/records.hpp"

namespace bq::filer {

enum class LsNames {
  Escaped,  // `-b`: nonprinting bytes, spaces and backslashes of names escaped; undone here
  Plain,    // names as the program printed them
};

// Entries without "." and "..", sorted (sort_entries). Never fails: lines that are no entry of a
// file, directory or link are left out. A name is cut at its column, so runs of spaces, leading and
// trailing spaces survive; a link's name ends before " -> ". Names, owners and groups that are not
// valid UTF-8 come back with U+FFFD. A plain listing leaves out the entries whose names it cannot
// show exactly (cut at a line feed, or shown twice), counted in `left_out`.
std::vector<FileEntry> parse_ls_output(std::string_view text, LsNames names, std::size_t* left_out = nullptr);

// Undoes the escapes of `ls -b`: \\ \  \n \t \r \a \b \f \v, octal \ooo, and \x for any other x.
std::string unescape_ls_name(std::string_view escaped);

}  // namespace bq::filer
