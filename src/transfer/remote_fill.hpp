#pragma once
// Writing over a file on a host from a shell, as the scp route's uploads and the file panes' pastes
// do. The file to write is decided once, before the new content is copied beside it: its device
// and inode (after links). The fill then opens that name once, refuses when what it opened is not
// the file decided on (another account may have put a link there meanwhile), and writes only
// through that descriptor where the host can reopen it (/proc/self/fd), else checks the file again
// before every block it writes. It never needs to read the old file (a file the account may write
// but not read is written), grows it first so that a full disk leaves the old file whole, reports
// its progress as it goes (one line per block), and says in words what failed: no shell's own
// error text reaches the user.
#include <string>
#include <string_view>

namespace bq::transfer {

// What the fill prints on standard output before it changes the first old byte: a failure after
// it left the file written over only in part.
inline constexpr std::string_view kFillOverMarker = "bq-fill-over";
// What the decision prints, followed by the identity (empty: no regular file there).
inline constexpr std::string_view kDecidedMarker = "bq-decided:";

// A shell step that prints kDecidedMarker and the identity of the regular file a write onto `to`
// (a shell word) would land in, after links; nothing after the marker when there is none.
std::string decide_target_script(const std::string& to);
// The same identity into the shell variable `var`, for a script that decides and fills at once.
std::string decide_target_into(const std::string& var, const std::string& to);

// A shell step that puts the whole new file `from` in the place of `to` (both shell words), where
// `decided` (a shell word) holds what decide_target gave before `from` was made: a link that names
// nothing is refused; nothing decided runs `otherwise` (a rename, which replaces whatever entry is
// there now and follows no link); else the decided file is filled in place from `from`, cut to its
// length, and `from` removed. A failure after kFillOverMarker says which file was written over
// only in part and where the whole new copy is, and leaves `from` there (a trap on EXIT that would
// remove it is cleared).
std::string write_over_script(const std::string& to, const std::string& from, const std::string& otherwise,
                              const std::string& decided);

}  // namespace bq::transfer
