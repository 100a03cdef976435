#pragma once
// Pipelined file copies over SFTP: many READ or WRITE requests of the server's sizes in flight up to
// a bounded window, replies taken in any order and written at their offsets, short reads asked again.
// One file can be spread over several clients of one server (each with its own handle of the file).
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "connection_backend/sftp/sftp_client.hpp"

namespace bq::sftp {

struct CopyError {
  enum class Kind { Remote, Local, Cancelled };
  Kind kind = Kind::Remote;
  std::string text;  // the SFTP error's text, or the local "message (os error N)"
};

// One client and its handle of the remote file.
struct RemoteFileRef {
  SftpClient* client = nullptr;
  std::string handle;
};

struct CopyOptions {
  std::size_t max_requests = 64;                    // requests in flight at most
  std::size_t max_window_bytes = 8 * 1024 * 1024;   // and their data at most, whatever the chunk size
  const std::atomic<bool>* cancel = nullptr;        // checked before every chunk
  std::function<void(std::uint64_t bytes_done)> progress;  // after every write to the file or the server
};

// Reads the whole remote file into `out_fd` (replies that follow one another written together at their
// offsets, READs sent to one client a batch at a time). Gives the file's length; a server whose replies
// contradict the end of the file it reported is an error.
[[nodiscard]] std::expected<std::uint64_t, CopyError> download_to_fd(const std::vector<RemoteFileRef>& sources,
                                                                     int out_fd, const CopyOptions& options);

// Writes all of `in_fd` (read with pread from offset 0, the disk asked for the file ahead of the reads)
// to the remote file, each WRITE to the next target that has room for it; succeeds only once every
// WRITE was confirmed. Gives the number of bytes.
[[nodiscard]] std::expected<std::uint64_t, CopyError> upload_from_fd(const std::vector<RemoteFileRef>& targets,
                                                                     int in_fd, const CopyOptions& options);

// Copies the whole remote file behind `source` into `target` (one server or two): reads run ahead
// up to the window, each block is written at its offset as it arrives, a short read asks for the
// rest again. Succeeds only once every WRITE was confirmed; gives the number of bytes.
[[nodiscard]] std::expected<std::uint64_t, CopyError> copy_remote_file(const RemoteFileRef& source, const RemoteFileRef& target,
                                                                       const CopyOptions& options);

}  // namespace bq::sftp
