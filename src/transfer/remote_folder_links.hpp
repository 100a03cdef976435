#pragma once
// A remote folder as the scp route sees it when scp, given the folder whole, failed: scp follows a
// link to a file, but fails on a link to a folder and on one that leads nowhere, and then places
// nothing. One query (POSIX `sh` and `find`, links not followed) tells the folder's real path, its
// entries by kind, and which of its subfolders hold such links further down; the route then takes
// the folder apart: the links to folders followed (never into a folder above on the path), the
// links that lead nowhere left out and named, and everything else given to scp as before.
#include <atomic>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bq::transfer {

struct RemoteFolderEntry {
  enum class Kind {
    Folder,      // a real folder
    FolderLink,  // a link that leads to a folder
    Dangling,    // a link that leads nowhere (or round a loop of links)
    Other,       // a file, a link to one, or anything else scp copies as it is
  };
  std::string name;
  Kind kind = Kind::Other;
  std::string target;  // a FolderLink's real path; empty when it could not be entered
  bool holds_links = false;  // a Folder with a link to a folder, or one that leads nowhere, below it
};

struct RemoteFolder {
  bool dangling = false;  // the entry itself is a link that leads nowhere
  bool folder = false;    // the entry is a folder (or a link to one)
  std::string real;       // its real path
  std::vector<RemoteFolderEntry> entries;
  // Some entry below is a link scp fails on.
  bool holds_links() const;
};

// The script for `dir`/`name`: NUL-ended records, "R" and the real path first for a folder, one
// record per entry ("d", "D" then the link's real path as a record of its own, "X" or "f", each with
// the name), then "B" and the path below the folder of every link scp fails on; "X" with no name
// alone for an entry that is itself a link leading nowhere, nothing for a file.
std::string remote_folder_script(std::string_view dir, std::string_view name);
// The records read back; none when the answer is not such a list.
std::optional<RemoteFolder> read_remote_folder(std::string_view out);

// The query on `host` over ssh; an error saying why when the host could not tell (a folder it
// cannot read, no POSIX shell, no answer, a cancel at `stop`).
[[nodiscard]] std::expected<RemoteFolder, std::string> remote_folder(const std::string& host, std::string_view dir,
                                                                     std::string_view name,
                                                                     const std::atomic<bool>* stop = nullptr);

}  // namespace bq::transfer
