// The SFTP codec: every reply kind and every broken one, each fed at every split point, and each
// named cap checked one past its bound.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "connection_backend/sftp/sftp_reply.hpp"

namespace bq::sftp {
namespace {

// Takes ints so that a case can mix numbers and characters, which do not convert to std::byte by
// themselves. Each value must fit one byte, 0 to 255; a larger one would lose its high bits.
Bytes raw(std::initializer_list<int> v) {
  Bytes out;
  for (int b : v) out.push_back(std::byte(b));
  return out;
}

// A length-prefixed packet around an arbitrary body, for bodies PacketWriter would not produce.
Bytes framed(const Bytes& body) {
  // The length is big-endian and does not count its own four bytes: a body of 9 bytes gets 0, 0,
  // 0, 9 in front.
  Bytes out = raw({int(body.size() >> 24) & 0xff, int(body.size() >> 16) & 0xff, int(body.size() >> 8) & 0xff,
                   int(body.size()) & 0xff});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Returns a whole packet with its length in front, ready for the framer; decode_reply takes it
// without that length.
Bytes status(std::uint32_t id, std::uint32_t code, std::string_view msg) {
  return std::move(PacketWriter(Msg::Status).u32(id).u32(code).str(msg).str("en")).finish();
}

// Neighbouring fields get different values, so a swapped uid and gid, or atime and mtime, would
// show. The size is 4294967297, just past 32 bits: a codec that kept only the low half would
// return 1.
Attrs full_attrs() {
  Attrs a;
  a.size = 0x1'0000'0001ull;
  a.uid = 1000;
  a.gid = 100;
  a.permissions = 0100644;
  a.atime = 1;
  a.mtime = 2;
  a.extended = {{"x@y", "z"}};
  return a;
}

// The bytes are the stream as the framer sees it, length included. An error may come from the
// framing or from the decoding, the test takes either; check runs only on a decoded reply and
// stays empty where an error is expected.
struct Case {
  std::string_view name;
  Bytes bytes;
  bool error;
  std::function<void(const Reply&)> check;
};

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"status with message", status(7, 2, "No such file"), false, [](const Reply& r) {
                 EXPECT_EQ(r.type, Msg::Status);
                 EXPECT_EQ(r.id, 7u);
                 EXPECT_EQ(r.status, 2u);
                 EXPECT_EQ(r.message, "No such file");
               }});
  // The body stops after the type, id 1 and code 4. The missing message has to read as empty, not
  // as a broken packet.
  c.push_back({"status without message", framed(raw({101, 0, 0, 0, 1, 0, 0, 0, 4})), false,
               [](const Reply& r) { EXPECT_EQ(r.status, 4u); EXPECT_EQ(r.message, ""); }});
  c.push_back({"handle", std::move(PacketWriter(Msg::Handle).u32(3).str("h1")).finish(), false,
               [](const Reply& r) { EXPECT_EQ(r.handle, "h1"); }});
  c.push_back({"handle at its cap", std::move(PacketWriter(Msg::Handle).u32(3).str(std::string(kMaxHandle, 'h'))).finish(),
               false, [](const Reply& r) { EXPECT_EQ(r.handle.size(), kMaxHandle); }});
  // The packet is well formed apart from the handle's length, so only the cap on handles can
  // refuse it.
  c.push_back({"handle one past its cap",
               std::move(PacketWriter(Msg::Handle).u32(3).str(std::string(kMaxHandle + 1, 'h'))).finish(), true, {}});
  c.push_back({"data", std::move(PacketWriter(Msg::Data).u32(9).str("abc")).finish(), false,
               [](const Reply& r) { EXPECT_EQ(r.data, raw({'a', 'b', 'c'})); }});
  c.push_back({"attrs, every field", std::move(PacketWriter(Msg::Attrs).u32(1).attrs(full_attrs())).finish(), false,
               [](const Reply& r) { EXPECT_EQ(r.attrs, full_attrs()); }});
  c.push_back({"attrs, none", std::move(PacketWriter(Msg::Attrs).u32(1).attrs({})).finish(), false,
               [](const Reply& r) { EXPECT_EQ(r.attrs, Attrs{}); }});
  {
    // The first entry has no attributes and the second has all of them, so the second name is
    // found only if the first entry is measured exactly. The line break in a name must come
    // through unchanged.
    PacketWriter w(Msg::Name);
    w.u32(4).u32(2).str("a").str("-rw a").attrs({}).str("b\nc").str("").attrs(full_attrs());
    c.push_back({"two names", std::move(w).finish(), false, [](const Reply& r) {
                   ASSERT_EQ(r.names.size(), 2u);
                   EXPECT_EQ(r.names[0].name, "a");
                   EXPECT_EQ(r.names[1].name, "b\nc");
                   EXPECT_EQ(r.names[1].attrs, full_attrs());
                 }});
  }
  // A count of 2147483647 with no entry behind it.
  c.push_back({"name count beyond the packet", std::move(PacketWriter(Msg::Name).u32(4).u32(0x7fffffff)).finish(), true, {}});
  // With the extended flag alone, the count follows the flags directly, with no other field
  // between.
  c.push_back({"extended attribute count beyond the packet",
               std::move(PacketWriter(Msg::Attrs).u32(1).u32(attr_flag::kExtended).u32(kMaxExtendedAttrs + 1)).finish(),
               true, {}});
  // The flags announce a size, which takes eight bytes, and two follow.
  c.push_back({"attrs cut short", framed(raw({105, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0})), true, {}});
  // The string claims nine bytes and has one.
  c.push_back({"string longer than its packet", framed(raw({102, 0, 0, 0, 1, 0, 0, 0, 9, 'x'})), true, {}});
  c.push_back({"extended reply keeps its body", framed(raw({201, 0, 0, 0, 5, 1, 2})), false,
               [](const Reply& r) { EXPECT_EQ(r.data, raw({1, 2})); }});
  c.push_back({"unknown type", framed(raw({99, 0, 0, 0, 1})), true, {}});
  // Two of the id's four bytes are there.
  c.push_back({"no id", framed(raw({101, 0, 0})), true, {}});
  c.push_back({"zero length", raw({0, 0, 0, 0}), true, {}});
  // Type, id and string length take 1 + 4 + 4 = 9 bytes, so this body is exactly kMaxPacket long.
  c.push_back({"packet at the cap",
               std::move(PacketWriter(Msg::Data).u32(1).str(std::string(kMaxPacket - 9, 'd'))).finish(), false,
               [](const Reply& r) { EXPECT_EQ(r.data.size(), kMaxPacket - 9); }});
  // The four bytes read as 4 * 65536 + 1 = 262145.
  c.push_back({"packet one past the cap", raw({0, 4, 0, 1}), true, {}});  // refused from the length alone
  return c;
}

TEST(SftpCodec, EveryReplyAtEverySplitPoint) {
  for (const auto& c : cases()) {
    const std::span<const std::byte> all(c.bytes);
    // The big packets are fed at a few split points only; every point of the small ones.
    const std::size_t step = all.size() > 4096 ? all.size() / 7 : 1;
    // Both ends count: a cut of 0 makes the first feed empty, and with a step of one the last cut
    // makes the second feed empty.
    for (std::size_t cut = 0; cut <= all.size(); cut += step) {
      SCOPED_TRACE(fmt::format("{}, split at {}", c.name, cut));
      PacketFramer framer;
      auto head = framer.feed(all.first(cut));
      std::vector<Bytes> packets;
      // A failure in the first feed, the second feed or the decoding counts the same, since the
      // cut decides which feed completes a bad length.
      bool failed = !head;
      if (head) {
        packets = std::move(*head);
        auto tail = framer.feed(all.subspan(cut));
        failed = !tail;
        // The packet comes out of whichever feed completes it, so both results are gathered before
        // counting.
        if (tail) packets.insert(packets.end(), tail->begin(), tail->end());
      }
      if (!failed) {
        ASSERT_EQ(packets.size(), 1u);
        auto reply = decode_reply(packets[0]);
        failed = !reply;
        if (reply && c.check) c.check(*reply);
      }
      EXPECT_EQ(failed, c.error);
    }
  }
}

// A feed that completes nothing gives an empty list, so the bytewise sum is 2 only if each packet
// is handed out once.
TEST(SftpCodec, TwoPacketsInOneReadAndAByteAtATime) {
  Bytes both = status(1, 0, "");
  const Bytes second = std::move(PacketWriter(Msg::Handle).u32(2).str("h")).finish();
  both.insert(both.end(), second.begin(), second.end());
  PacketFramer at_once;
  EXPECT_EQ(at_once.feed(both)->size(), 2u);
  PacketFramer bytewise;
  std::size_t got = 0;
  for (std::byte b : both) got += bytewise.feed(std::span(&b, 1))->size();
  EXPECT_EQ(got, 2u);
}

// The reader's path: reads land in the framer's own buffer in pieces of every size, so packets of the
// largest size straddle reads and the unfinished tail is moved to the front again and again.
TEST(SftpCodec, PacketsReadIntoTheFramerComeOutWholeAndInOrder) {
  std::vector<Bytes> sent;
  Bytes stream;
  const std::size_t bodies[] = {kMaxPacket - 9, 1, 70'000, kMaxPacket - 9, 5, 200'000, 4096, kMaxPacket - 9, 3};
  for (std::uint32_t id = 0; id < 30; ++id) {
    Bytes data(bodies[id % std::size(bodies)]);
    // The value depends on both place and id: packet 0 starts 0, 7, 14 and packet 1 starts 1, 8,
    // 15. Bytes moved by one place or taken from a neighbouring packet would show.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::byte((i * 7 + id) & 0xff);
    sent.push_back(std::move(PacketWriter(Msg::Data).u32(id).str(data)).finish());
    stream.insert(stream.end(), sent.back().begin(), sent.back().end());
  }
  // 262148 is a packet at the cap with its length; 300000 asks for more than that.
  const std::size_t reads[] = {1, 3, 4096, 65'535, 300'000, 7, 262'148, 100'000};
  PacketFramer framer;
  std::vector<Bytes> got;
  std::size_t at = 0;
  for (std::size_t turn = 0; at < stream.size(); ++turn) {
    const auto room = framer.space();
    // Without room n would be 0 and the loop would never end.
    ASSERT_FALSE(room.empty());
    // A read takes no more than the framer offers or the stream still holds.
    const std::size_t n = std::min({reads[turn % std::size(reads)], room.size(), stream.size() - at});
    std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), n, room.begin());
    at += n;
    auto packets = framer.commit(n);
    ASSERT_TRUE(packets) << packets.error();
    // Copied now, before later reads reuse the framer's buffer.
    for (const auto& p : *packets) got.emplace_back(p.begin(), p.end());
  }
  ASSERT_EQ(got.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(fmt::format("packet {}", i));
    EXPECT_TRUE(std::equal(got[i].begin(), got[i].end(), sent[i].begin() + 4, sent[i].end()));  // without the length
    auto reply = decode_reply(got[i]);
    ASSERT_TRUE(reply);
    // Ids were given in sending order, so an id equal to its index shows that the order held.
    EXPECT_EQ(reply->id, i);
    EXPECT_EQ(reply->data.size(), bodies[i % std::size(bodies)]);
  }
}

TEST(SftpCodec, VersionReplyWithExtensions) {
  auto packet = std::move(PacketWriter(Msg::Version).u32(3).str("limits@openssh.com").str("1").str("x").str("2")).finish();
  auto v = decode_version(std::span(packet).subspan(4));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->version, 3u);
  ASSERT_EQ(v->extensions.size(), 2u);
  EXPECT_EQ(v->extensions[0].first, "limits@openssh.com");
  // The body is packet.size() - 4 bytes long; one less takes away the only byte of the last
  // string.
  EXPECT_FALSE(decode_version(std::span(packet).subspan(4, packet.size() - 5)));  // a name without its version
  EXPECT_FALSE(decode_reply(std::span(packet).subspan(4)));  // a version is no reply
}

// The file type sits in the high octal digits of the permissions, 040000 for a folder and 0120000
// for a link. Attributes without permissions are no folder.
TEST(SftpCodec, AttrsRoundTripAndFileTypes) {
  Attrs dir;
  dir.permissions = 040755;
  Attrs link;
  link.permissions = 0120777;
  EXPECT_TRUE(dir.is_dir());
  EXPECT_FALSE(link.is_dir());
  EXPECT_TRUE(link.is_link());
  EXPECT_FALSE(Attrs{}.is_dir());
  auto packet = std::move(PacketWriter(Msg::Attrs).u32(1).attrs(full_attrs())).finish();
  EXPECT_EQ(decode_reply(std::span(packet).subspan(4))->attrs, full_attrs());
}

}  // namespace
}  // namespace bq::sftp
