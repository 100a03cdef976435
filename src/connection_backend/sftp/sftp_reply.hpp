#pragma once
// The server's side of SFTP version 3 taken apart: the version reply with its extensions, and every
// reply that carries a request id.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "connection_backend/sftp/sftp_wire.hpp"

namespace bq::sftp {

struct VersionReply {
  std::uint32_t version = 0;
  std::vector<std::pair<std::string, std::string>> extensions;  // name, version text
};

struct NameEntry {
  std::string name;
  std::string longname;
  Attrs attrs;
};

// One reply; which fields hold something depends on `type`.
struct Reply {
  Msg type = Msg::Status;
  std::uint32_t id = 0;
  std::uint32_t status = 0;  // Status
  std::string message;       // Status
  std::string handle;        // Handle
  Bytes data;                // Data, and the raw body of ExtendedReply
  std::vector<NameEntry> names;
  Attrs attrs;
};

// A packet is the type byte and body, as PacketFramer hands it out.
[[nodiscard]] std::expected<VersionReply, std::string> decode_version(std::span<const std::byte> packet);
[[nodiscard]] std::expected<Reply, std::string> decode_reply(std::span<const std::byte> packet);

}  // namespace bq::sftp
