/*
 * Decodes whole packets from the server into a VersionReply or a Reply. Both decoders take the
 * fields in wire order from a FieldReader and return at the first one that fails, so a caller gets
 * a complete reply or an error text, not a half-filled value.
 */
#include "connection_backend/sftp/sftp_reply.hpp"

#include <fmt/format.h>

#include "base/try.hpp"

namespace bq::sftp {

std::expected<VersionReply, std::string> decode_version(std::span<const std::byte> packet) {
  FieldReader r(packet);
  const auto type = BQ_TRY(r.u8());
  if (type != static_cast<std::uint8_t>(Msg::Version))
    return std::unexpected(fmt::format("Unexpected packet: type {} instead of the version reply", type));
  VersionReply v;
  v.version = BQ_TRY(r.u32());
  // The extension pairs have no count before them, so they run to the end of the packet; a name
  // without its version fails the whole reply.
  while (r.left() > 0) {
    auto name = BQ_TRY(r.str());
    auto version = BQ_TRY(r.str());
    v.extensions.emplace_back(std::move(name), std::move(version));
  }
  return v;
}

std::expected<Reply, std::string> decode_reply(std::span<const std::byte> packet) {
  FieldReader r(packet);
  Reply reply;
  const auto type = BQ_TRY(r.u8());
  reply.type = static_cast<Msg>(type);
  reply.id = BQ_TRY(r.u32());
  switch (reply.type) {
    case Msg::Status:
      reply.status = BQ_TRY(r.u32());
      // Servers of the oldest drafts stop after the code; the message and language are optional.
      if (r.left() > 0) reply.message = BQ_TRY(r.str());
      return reply;
    case Msg::Handle:
      reply.handle = BQ_TRY(r.str(kMaxHandle));
      return reply;
    case Msg::Data: {
      const auto data = BQ_TRY(r.bytes());
      reply.data.assign(data.begin(), data.end());
      return reply;
    }
    case Msg::Name: {
      const std::uint32_t count = BQ_TRY(r.u32());
      // An entry takes at least 12 bytes (two empty strings and the attribute flags).
      if (count > r.left() / 12) return std::unexpected(fmt::format("Bad message: {} names in a short packet", count));
      // The check above bounds this allocation: with 1200 bytes left, at most 100 entries are
      // reserved.
      reply.names.reserve(count);
      for (std::uint32_t i = 0; i < count; ++i) {
        NameEntry e;
        e.name = BQ_TRY(r.str());
        e.longname = BQ_TRY(r.str());
        e.attrs = BQ_TRY(r.attrs());
        reply.names.push_back(std::move(e));
      }
      return reply;
    }
    case Msg::Attrs:
      reply.attrs = BQ_TRY(r.attrs());
      return reply;
    case Msg::ExtendedReply: {
      // The body's layout depends on the request, which is not known here, so the bytes go on raw
      // and the requester decodes them, as statvfs_reply does.
      const auto rest = r.rest();
      reply.data.assign(rest.begin(), rest.end());
      return reply;
    }
    default:
      return std::unexpected(fmt::format("Unexpected packet: type {}", type));
  }
}

}  // namespace bq::sftp
