#pragma once
// Temporaries a transfer made on a server and could not remove because the connection was gone: a
// partial file of an upload, or the private folder of an scp upload. Each is remembered by host and
// path in a small file of the program's own (written whole, by rename), so it survives a restart, and
// removed at the next connection to that host. Only paths this program made are ever listed here.
// A temporary still being written is listed from the moment it is made (a quit may end the program
// before it is done) and held: no sweep removes it while this process uses it.
// A staged copy that is the whole new content of a file being written over is marked complete,
// durably, before the first byte of that file changes: it is then the journal of the write, and the
// next connection finishes the fill from it (or says which file was left in part and where the new
// copy is) before it is removed. An entry without those fields is a plain leftover, swept.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "connection_backend/sftp/api.hpp"

namespace bq::transfer {

// One listed path; `complete`: the whole new content of `target`, `size` bytes long. `over_shell`:
// a copy the SSH-commands route kept, whose target only that route can check is still the file it
// decided on (by device and inode); only its sweep finishes it, and no other takes its stage.
struct Leftover {
  std::string path, target;
  std::uint64_t size = 0;
  bool complete = false;
  bool over_shell = false;
};

// What is said of a file whose fill could not be finished, with where its whole new copy is.
std::string left_in_part_words(const std::string& target, const std::string& staged);
// `words` of a failed fill, with where the whole new copy is kept.
std::string with_new_copy_at(const std::string& words, const std::string& staged);

class RemoteLeftovers {
public:
  // `file` holds the list; an empty path keeps it in memory only.
  explicit RemoteLeftovers(std::filesystem::path file) : file_(std::move(file)) {}
  void remember(const std::string& host, const std::string& path);
  void forget(const std::string& host, const std::string& path);
  // Remembers `path` on `host` and holds it until release: a sweep passes it by meanwhile.
  void hold(const std::string& host, const std::string& path);
  // Ends the hold; the path stays listed unless `gone`.
  void release(const std::string& host, const std::string& path, bool gone = false);
  // Marks `staged` on `host` (listed or not) as the whole new content of `target`, `size` bytes long,
  // on the disk before this returns; `over_shell` for a copy of the SSH-commands route.
  void mark_complete(const std::string& host, const std::string& staged, const std::string& target, std::uint64_t size,
                     bool over_shell = false);
  // Makes a complete copy a plain leftover again: its fill failed with the file there untouched.
  void unmark(const std::string& host, const std::string& staged);
  // What is left on `host`, oldest first, besides what this process holds.
  std::vector<std::string> on(const std::string& host) const;
  std::vector<Leftover> entries_on(const std::string& host) const;

  struct Entry : Leftover {
    std::string host;
  };

private:
  std::vector<Entry> load() const;
  // `durable` syncs the file; a temporary's listing while it is in use is written without, being
  // written for every file of a transfer.
  void save(const std::vector<Entry>& entries, bool durable = true);
  void forget_now(const std::string& host, const std::string& path, bool durable);
  std::filesystem::path file_;
  std::vector<Entry> memory_;  // the list when there is no file
  std::multiset<std::pair<std::string, std::string>> held_;  // (host, path) in use here
  mutable std::mutex mutex_;   // guards the list's read-change-write and held_
};

// A temporary of a transfer in progress, listed from its making: done() when it has become the
// target, drop() once it is not needed (after a failure, or once it has filled its target in place):
// it goes now, or stays listed as a plain leftover for the next connection. Left without either, it
// stays listed, so a later connection removes it (or, marked complete, finishes its fill).
class HeldTemporary {
public:
  // Null `leftovers` keeps no record.
  HeldTemporary(RemoteLeftovers* leftovers, std::string host, std::string path);
  ~HeldTemporary();
  HeldTemporary(const HeldTemporary&) = delete;
  HeldTemporary& operator=(const HeldTemporary&) = delete;
  void done();
  void drop(sftp::SftpClient& client);
  // The temporary is now the whole new content of `target`: kept until that file is whole.
  void mark_complete(const std::string& target, std::uint64_t size);
  void unmark();

private:
  RemoteLeftovers* leftovers_;
  std::string host_, path_;
};

// Tidies what `host` has left over `client`. A complete staged copy first fills its target (as a
// write over a file does), then goes; a plain leftover is removed (a file, or one of our folders with
// its entries). A copy the SSH-commands route kept, and the folder that holds it, are left to that
// route's sweep. Each path that is gone afterwards (or was already) is forgotten; one that fails stays
// for next time. Gives the words for each file whose fill could not be finished.
[[nodiscard]] std::vector<std::string> sweep_leftovers(RemoteLeftovers& leftovers, const std::string& host,
                                                       sftp::SftpClient& client);

}  // namespace bq::transfer
