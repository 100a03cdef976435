#pragma once
// Words for the command lines that a shell reads: the local `/bin/sh -c` of the WSL route and the
// remote command line of `ssh`. Everything a user named goes in as one quoted word, so no name can
// run or redirect anything.
#include <string>
#include <string_view>

#include "transfer/api.hpp"

namespace bq::filer {

// The transfers' quoting is the one quoting of the program: every ' written as '\'' (the caller adds
// the enclosing quotes), and one shell word for `text`, whatever it holds.
using transfer::escape_single_quotes;
inline std::string quote_word(std::string_view text) { return transfer::shell_quote(text); }

// A path as one word that keeps the home shorthand working: "~" alone stays ~, a leading "~/" stands
// before the opening quote (~/'my dir'); everything else is quoted whole.
std::string quote_path_word(std::string_view path);

// The remote command line that makes `sh` run `command`, whatever the user's login shell is: the
// login shell only has to undo one quoting, written so that POSIX shells, csh and fish all read it
// alike: no backslash inside quotes (fish reads it as an escape) and no "!" there (csh expands
// history even inside quotes); each stands outside, escaped. A line feed inside quotes is an error
// to csh, so a name holding one fails there instead of naming anything else.
std::string remote_sh_command(std::string_view command);

// A folder and a name joined by one "/": every trailing "/" of the folder is dropped first.
std::string join_remote_path(std::string_view dir, std::string_view name);

}  // namespace bq::filer
