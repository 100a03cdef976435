#pragma once
// Copy and move of pasted entries over the pane's built-in SFTP session. Every entry is checked
// before anything is touched: the source is there, the destination is a folder, and no entry goes
// onto itself or into its own subtree once the server resolved the links on both sides. A copy
// streams each file through the program, makes folders anew or merges them, and makes links again
// as links; each file or link is written under a temporary name beside its target and renamed over
// it, so nothing is written through a link that stands at the target, and a failed file leaves the
// old target whole.
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "connection_backend/sftp/api.hpp"
#include "filer/paste_plan.hpp"
#include "filer/runners.hpp"

namespace bq::filer {

// How an existing target is replaced. With the server's posix-rename the new entry takes its place
// in one step; without it the old entry is renamed aside under a unique name in the same folder, the
// new one renamed in, the aside removed, and the aside put back when the rename in fails. Either way
// a target is replaced only where a plain rename would do it: a file or link by a file or link, an
// empty folder by a folder.
struct ReplaceWith {
  bool posix_rename = true;
  // Told of a temporary that could not be removed after a failure (the session died), so it can go
  // at the next connection.
  std::function<void(const std::string& path)> left_behind;
  // Told, before a file written over in place first changes, that `staged` is the whole new content
  // of `target` (`size` bytes), and once the fill has ended (`gone`: the copy removed): the write's
  // journal for the next connection, which passes it by meanwhile.
  std::function<void(const std::string& staged, const std::string& target, std::uint64_t size)> complete;
  std::function<void(const std::string& staged, bool gone)> finished;
};

// `dest` is the trimmed destination ("" for the root) of which `plan` was made.
// The copy stops between two entries of its walk once `work.stop` is set; the caller says so.
[[nodiscard]] std::expected<void, std::string> sftp_copy_entries(sftp::SftpClient& client, const std::vector<PasteEntry>& plan,
                                                                 const std::string& dest, ReplaceWith replace, Work work = {});
[[nodiscard]] std::expected<void, std::string> sftp_move_entries(sftp::SftpClient& client, const std::vector<PasteEntry>& plan,
                                                                 const std::string& dest, ReplaceWith replace);

}  // namespace bq::filer
