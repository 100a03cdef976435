#pragma once
// How one line of an SSH config file divides into keyword, value, words and comment, read the way
// the OpenSSH client reads it. Everything that reads or edits these files goes through here, so no
// two readers disagree about what a line says:
//   - the keyword ends at the first white space or at one "=" (white space around it allowed); any
//     later "=" belongs to the value ("IdentityFile ~/.ssh/a=b", "Match host=x");
//   - "#" starts a comment only at the start of a word outside quotes ("User a#1" is that user);
//   - words are separated by blanks and tabs only: any other character, a no-break space included,
//     belongs to the word;
//   - single and double quotes group a word and are removed ("'my key'" is one word, my key);
//   - a backslash escapes a following quote or backslash (anywhere) and a blank (outside quotes):
//     "a\"b" is a"b, "my\ key" is one word. Before any other character it is kept, so paths
//     written with backslashes keep them.
// An unclosed quote runs to the end of the line.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bq::connection_backend {

// One line that says something. The views point into the line that was read.
struct ConfigLine {
  std::string_view keyword;  // as written
  std::string_view value;    // after the keyword and its "=", up to a comment; trimmed, quotes kept
  std::string_view comment;  // from the "#" that starts a comment to the end; empty when none
};

// Calls `each(line, number)` (1-based) for every line of a file's text as ssh reads it: split at line
// feeds, each line only up to its first NUL byte (ssh reads a line as a C string), and without the
// carriage return of a CR LF end. A last line without a line feed keeps a trailing CR.
template <class Each>
void for_each_config_text_line(std::string_view text, Each&& each) {
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    const auto end = std::min(text.find('\n', start), text.size());
    auto line = text.substr(start, end - start);
    line = line.substr(0, line.find('\0'));
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    start = end + 1;
    each(line, ++number);
  }
}

// nullopt for a blank or comment-only line. A trailing carriage return counts as white space.
std::optional<ConfigLine> read_config_line(std::string_view line);

// One word of a value: its text with quotes removed, and where it stands in the value as written
// (quotes included), so an editor can cut exactly that word out.
struct ConfigWord {
  std::string text;
  std::size_t offset = 0;
  std::size_t length = 0;
};

// The words of a value up to a comment. An empty word ("") is dropped.
std::vector<ConfigWord> config_words(std::string_view value);
// The same, as texts only.
std::vector<std::string> split_config_args(std::string_view value);

// A value that is one word is that word, quotes removed. A value of several words (or none) is the
// trimmed text with every quote at its start and its end removed, so a list value such as
// "ProxyJump a, b" stays whole.
std::string unquote_config_value(std::string_view value);

}  // namespace bq::connection_backend
