#pragma once
// An SFTP server written for tests, in this process, over a socket pair: an in-memory tree and knobs
// for the ways a server can be hostile (no limits, replies out of order, short and over-long reads,
// replies to ids never asked, any names in a listing, links that loop).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connection_backend/sftp/byte_transport.hpp"
#include "connection_backend/sftp/sftp_client.hpp"
#include "platform/unique_fd.hpp"

namespace bq::test {

struct FakeNode {
  enum class Kind { File, Dir, Link } kind = Kind::File;
  std::string data;                 // a file's bytes
  std::string target;               // a link's absolute target
  std::vector<std::string> names;   // a directory's listing, any bytes at all
  std::uint32_t mode = 0644;
  std::uint32_t uid = 1000;
};

// The server's copy-data extension: not offered, served, offered but denied, or one that copies only
// half of what was asked and answers OK (as on a full disk).
enum class CopyData { None, Served, Refused, StopsShort };

// What STAT and LSTAT say of a regular file's size: SFTP version 3 lets a server leave it out.
enum class SizeAnswer { Honest, Omitted, Ten, Zero };

struct FakeServerOptions {
  bool limits = false;           // announce limits@openssh.com (read and write lengths below)
  std::uint64_t max_read = 0, max_write = 0;
  bool posix_rename = false;     // announce posix-rename@openssh.com
  bool fsync = false;            // announce fsync@openssh.com; every sync asked is recorded (syncs())
  bool reverse = false;          // answer each batch of requests in reverse order
  bool short_reads = false;      // answer READ with at most half of what was asked
  bool overlong_read = false;    // answer READ with one byte more than asked
  bool unknown_id = false;       // answer the first READ under an id never asked
  bool silent = false;           // answer the version, then nothing
  bool stop_reading = false;     // answer the version, then read nothing more
  bool refuse_remove = false;    // answer every REMOVE with Failure
  std::uint32_t client_uid = 1000;  // the owner of what the client creates
  // Servers that would hold a client for ever or grow it without end:
  bool no_version = false;             // never answer INIT (nor anything after it)
  bool silent_reads = false;           // answer everything but READ, which is never answered
  std::size_t endless_name_bytes = 0;  // every READDIR: one new name this long, never the end
  std::size_t endless_entries = 0;     // every READDIR: this many new short names, never the end
  std::chrono::milliseconds readdir_delay{0};  // every READDIR answered after this long, one name at a time
  std::chrono::milliseconds reply_delay{0};    // every batch of requests answered after this long: a round trip
  bool endless_folders = false;        // below /endless every path is a folder holding folders "a" and "b"
  // Sizes sent sparingly or wrongly, and files that change behind the client's back:
  SizeAnswer stat_size = SizeAnswer::Honest;
  bool fstat_size_omitted = false;     // FSTAT without SIZE
  std::size_t grow_after_stat = 0;     // a file STAT answered of grows by this many bytes, once
  CopyData copy_data = CopyData::None;
  // Set: each file written through a handle is also written out below this folder (at its path
  // there) before its CLOSE is answered, for a test to read after the session of a subsystem ends.
  std::string mirror_to;
};

// One fsync@openssh.com the server was asked for: how long the file was then, and whether the
// connection that asked had written to any file before.
struct FakeSync {
  std::size_t bytes = 0;
  bool by_writer = false;
};

class FakeSftpServer {
public:
  explicit FakeSftpServer(FakeServerOptions options = {});
  ~FakeSftpServer();

  // Nodes by absolute path; set them up before connecting, read them after.
  std::map<std::string, FakeNode>& tree() { return tree_; }
  void add_dir(const std::string& path, std::vector<std::string> names = {});
  void add_file(const std::string& path, std::string data, std::uint32_t mode = 0644);
  void add_link(const std::string& path, const std::string& target);

  // A started client on a fresh connection to this server (each one served by its own thread).
  std::expected<std::shared_ptr<sftp::SftpClient>, std::string> connect(sftp::ClientOptions options = {});
  // Serves one session on this thread, reading `in` and writing `out` (a subsystem's stdin and
  // stdout), until the client goes away.
  void serve_streams(int in, int out) { serve(in, out); }
  std::uint32_t largest_write() const;
  std::uint32_t largest_read() const;
  std::vector<FakeSync> syncs() const;
  // READDIR requests received so far, answered or not.
  int readdir_requests() const { return readdirs_.load(); }
  // copy-data requests received so far.
  int copy_requests() const { return copies_.load(); }

private:
  void serve(int in, int out) noexcept;
  struct Session;
  FakeServerOptions options_;
  mutable std::mutex mutex_;  // guards the tree and the counters while sessions run
  std::map<std::string, FakeNode> tree_;
  std::uint32_t largest_write_ = 0, largest_read_ = 0;
  std::vector<FakeSync> syncs_;
  std::atomic<int> readdirs_{0};
  std::atomic<int> copies_{0};
  std::vector<platform::UniqueFd> session_fds_;  // the server's ends, closed only after their sessions
  std::vector<std::jthread> sessions_;  // keep last: joined before the descriptors close
};

}  // namespace bq::test
