#pragma once
// SFTP version 3 on the wire: message types, open flags, status codes, attribute flags and the caps
// that every length read from a peer is checked against before anything is allocated.
#include <cstddef>
#include <cstdint>

namespace bq::sftp {

inline constexpr std::uint32_t kVersion = 3;

// OpenSSH's sftp-server refuses (and drops the session on) any message over 256 KiB; its client and
// ours hold replies to the same bound.
inline constexpr std::uint32_t kMaxPacket = 256 * 1024;
// Room a READ reply or WRITE request needs beside its data (type, id, handle, offset, length).
inline constexpr std::uint32_t kPacketOverhead = 1024;
// Read and write sizes when the server announces no limits.
inline constexpr std::uint32_t kDefaultChunk = 32 * 1024;
// A handle longer than this is a broken server: OpenSSH uses 4 bytes, the protocol allows 256.
inline constexpr std::uint32_t kMaxHandle = 256;
// Extended attributes per entry and entries per NAME reply are bounded by what fits in one packet,
// but counts are checked first so a lying count cannot reserve memory.
inline constexpr std::uint32_t kMaxExtendedAttrs = 1024;

enum class Msg : std::uint8_t {
  Init = 1, Version = 2, Open = 3, Close = 4, Read = 5, Write = 6, Lstat = 7, Fstat = 8, Setstat = 9,
  Fsetstat = 10, Opendir = 11, Readdir = 12, Remove = 13, Mkdir = 14, Rmdir = 15, Realpath = 16,
  Stat = 17, Rename = 18, Readlink = 19, Symlink = 20,
  Status = 101, Handle = 102, Data = 103, Name = 104, Attrs = 105,
  Extended = 200, ExtendedReply = 201,
};

namespace open_flag {
inline constexpr std::uint32_t kRead = 0x01, kWrite = 0x02, kAppend = 0x04, kCreate = 0x08, kTruncate = 0x10,
                               kExclusive = 0x20;
}

enum class StatusCode : std::uint32_t {
  Ok = 0, Eof = 1, NoSuchFile = 2, PermissionDenied = 3, Failure = 4, BadMessage = 5, NoConnection = 6,
  ConnectionLost = 7, OpUnsupported = 8,
};

namespace attr_flag {
inline constexpr std::uint32_t kSize = 0x1, kUidGid = 0x2, kPermissions = 0x4, kAcmodTime = 0x8,
                               kExtended = 0x80000000;
}

}  // namespace bq::sftp
