// Arbitrary bytes as a server's side of an SFTP session: framed at a split point the input chooses,
// each packet decoded as a version reply and as a reply. Nothing may crash, hang or read out of
// bounds, a failure always says why, and decoded attributes must encode and decode to themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "connection_backend/sftp/sftp_reply.hpp"

using namespace bq::sftp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto all = std::as_bytes(std::span(data + 1, size - 1));
  const std::size_t cut = all.empty() ? 0 : data[0] % (all.size() + 1);
  PacketFramer framer;
  std::vector<Bytes> packets;
  for (const auto part : {all.first(cut), all.subspan(cut)}) {
    auto got = framer.feed(part);
    if (!got) {
      if (got.error().empty()) std::abort();
      return 0;
    }
    for (auto& p : *got) {
      if (p.empty() || p.size() > kMaxPacket) std::abort();  // the framer's own promise
      packets.push_back(std::move(p));
    }
  }
  for (const auto& p : packets) {
    if (auto v = decode_version(p); !v && v.error().empty()) std::abort();
    auto r = decode_reply(p);
    if (!r) {
      if (r.error().empty()) std::abort();
      continue;
    }
    if (r->type == Msg::Attrs) {
      auto again = std::move(PacketWriter(Msg::Attrs).u32(r->id).attrs(r->attrs)).finish();
      auto back = decode_reply(std::span(again).subspan(4));
      if (!back || !(back->attrs == r->attrs)) std::abort();
    }
  }
  return 0;
}
