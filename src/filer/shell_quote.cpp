/*
 * Builds the quoted words and joined paths from which the shell command lines are made.
 */
#include "filer/shell_quote.hpp"

namespace bq::filer {

std::string quote_path_word(std::string_view path) {
  if (path == "~") return "~";
  if (path.starts_with("~/")) return "~/" + quote_word(path.substr(2));
  return quote_word(path);
}

std::string remote_sh_command(std::string_view command) {
  std::string word = "'";
  for (char c : command) {
    // Each special character closes the quote, stands escaped outside it and opens a new one: a!b
    // becomes 'a'\!'b'.
    if (c == '\'') word += "'\\''";
    else if (c == '\\') word += "'\\\\'";
    else if (c == '!') word += "'\\!'";  // csh expands history even inside quotes
    else word += c;
  }
  word += "'";
  return "sh -c " + word;
}

// The root works too: "/" is emptied first, so "/" and "etc" give "/etc".
std::string join_remote_path(std::string_view dir, std::string_view name) {
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  std::string out(dir);
  out += '/';
  out += name;
  return out;
}

}  // namespace bq::filer
