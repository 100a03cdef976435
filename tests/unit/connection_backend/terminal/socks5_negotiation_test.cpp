// The SOCKS5 greeting and request, every case fed at every split point and byte by byte: what is
// written back, and the target or the failure.
#include <string_view>

#include <gtest/gtest.h>

#include "connection_backend/terminal/socks5_negotiation.hpp"

namespace bq::connection_backend {
namespace {

using namespace std::string_literals;

// The `s` suffix matters: it builds the string from the literal's full length, so the zero byte
// stays. Converted from a plain literal, the string would end at that zero and hold only "\x05".
const std::string kAccept = "\x05\x00"s;
const std::string kRefuseMethods = "\x05\xff"s;
const std::string kFail(kSocks5Failure);

struct Case {
  const char* name;
  std::string bytes;
  std::string reply;       // everything written back
  std::string host;        // the target, when it succeeds
  std::uint16_t port = 0;
  const char* failure;     // the message, when it fails ("" for success)
};

// Each stream is written as a greeting literal followed by a request literal. Ports are two bytes,
// high byte first: "\x1f\x90" is 31 * 256 + 144 = 8080, and "\x01\xbb" is 443. The refused
// requests stop right after the byte that condemns them or the address type, so the failure has to
// come without waiting for an address that never arrives.
const Case kCases[] = {
    {"IPv4 CONNECT", "\x05\x01\x00" "\x05\x01\x00\x01\x7f\x00\x00\x01\x1f\x90"s, kAccept, "127.0.0.1", 8080, ""},
    {"name CONNECT", "\x05\x01\x00" "\x05\x01\x00\x03\x09localhost\x00\x50"s, kAccept, "localhost", 80, ""},
    {"IPv6 CONNECT", "\x05\x01\x00" "\x05\x01\x00\x04"s + std::string(15, '\0') + "\x01\x01\xbb"s, kAccept, "::1", 443, ""},
    {"methods 02 and 00", "\x05\x02\x02\x00" "\x05\x01\x00\x01\x0a\x00\x00\x02\x00\x16"s, kAccept, "10.0.0.2", 22, ""},
    {"empty name", "\x05\x01\x00" "\x05\x01\x00\x03\x00\x00\x50"s, kAccept, "", 80, ""},
    {"only method 02", "\x05\x01\x02"s, kRefuseMethods + kFail, "", 0, "SOCKS5の認証方式に対応していません"},
    {"no methods", "\x05\x00"s, kRefuseMethods + kFail, "", 0, "SOCKS5の認証方式に対応していません"},
    {"version 4", "\x04\x01\x00"s, kFail, "", 0, "SOCKS5以外の要求です"},
    {"BIND", "\x05\x01\x00" "\x05\x02\x00\x01"s, kAccept + kFail, "", 0, "SOCKS5 CONNECT以外の要求です"},
    {"UDP ASSOCIATE", "\x05\x01\x00" "\x05\x03\x00\x01"s, kAccept + kFail, "", 0, "SOCKS5 CONNECT以外の要求です"},
    {"RSV not 0", "\x05\x01\x00" "\x05\x01\x01\x01"s, kAccept + kFail, "", 0, "SOCKS5 CONNECT以外の要求です"},
    {"ATYP 2", "\x05\x01\x00" "\x05\x01\x00\x02"s, kAccept + kFail, "", 0, "SOCKS5アドレス形式に対応していません"},
    {"bad UTF-8 name", "\x05\x01\x00" "\x05\x01\x00\x03\x02\xc3\x28\x00\x50"s, kAccept + kFail, "", 0, "SOCKS5ホスト名が不正です"},
    {"ends in the request", "\x05\x01\x00" "\x05\x01\x00\x01\x7f\x00"s, kAccept + kFail, "", 0, "SOCKS5要求を読み取れません"},
    {"ends at once", ""s, kFail, "", 0, "SOCKS5要求を読み取れません"},
};

// Feeds the pieces, then the end of the stream when nothing was decided.
Socks5Negotiation::Step run(const std::vector<std::string>& pieces) {
  // One negotiation takes all the pieces, so whatever it has read of an unfinished message must
  // carry over from one feed to the next.
  Socks5Negotiation n;
  Socks5Negotiation::Step all;
  // Replies are joined over all steps, because the answer to the greeting and a later failure may
  // come from different feeds. The target and the failure are copied only when set, so a later
  // step without them does not wipe them out.
  const auto take = [&](Socks5Negotiation::Step s) {
    all.reply += s.reply;
    if (s.target) all.target = s.target;
    if (s.failure) all.failure = s.failure;
  };
  for (const auto& p : pieces) {
    if (n.finished()) break;
    take(n.feed(p));
  }
  // A stream that breaks off, even before its first byte, is only known to be incomplete here;
  // this call turns it into the "cannot read" failure.
  if (!n.finished()) take(n.end_of_stream());
  return all;
}

void check(const Case& c, const Socks5Negotiation::Step& got) {
  EXPECT_EQ(got.reply, c.reply);
  if (*c.failure == '\0') {
    ASSERT_TRUE(got.target.has_value());
    EXPECT_FALSE(got.failure.has_value());
    EXPECT_EQ(got.target->host, c.host);
    EXPECT_EQ(got.target->port, c.port);
  } else {
    // Target and failure exclude each other, and both sides are checked. The ASSERT on the
    // optional comes before it is dereferenced.
    EXPECT_FALSE(got.target.has_value());
    ASSERT_TRUE(got.failure.has_value());
    EXPECT_EQ(got.failure->message, c.failure);
    EXPECT_EQ(got.failure->kind, SshErrorKind::Channel);
  }
}

TEST(Socks5Negotiation, EveryCaseAtEverySplitPointAndByteByByte) {
  for (const auto& c : kCases) {
    // The cut runs up to and including the size, so the first or the second piece is sometimes
    // empty; an empty feed must neither decide anything nor fail.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      SCOPED_TRACE(std::string(c.name) + ", split at " + std::to_string(cut));
      check(c, run({c.bytes.substr(0, cut), c.bytes.substr(cut)}));
    }
    SCOPED_TRACE(std::string(c.name) + ", byte by byte");
    std::vector<std::string> bytes;
    for (char b : c.bytes) bytes.emplace_back(1, b);
    check(c, run(bytes));
  }
}

TEST(Socks5Negotiation, AReaderThatAsksForWhatIsMissingReadsNothingBeyondTheRequest) {
  // The greeting takes 4 bytes and the request 4 + 1 + 4 + 2 = 11, so the reader must stop at
  // offset 15, where the client's own data begins.
  const auto stream = "\x05\x02\x02\x00" "\x05\x01\x00\x03\x04host\x01\xbb" "GET / HTTP/1.0\r\n"s;
  Socks5Negotiation n;
  std::size_t at = 0;
  Socks5Negotiation::Step last;
  while (!n.finished()) {
    const auto take = n.missing();
    // A count of zero before the end would make this loop spin for ever, so it stops the test
    // instead.
    ASSERT_GT(take, 0u);
    last = n.feed(std::string_view(stream).substr(at, take));
    at += take;
  }
  ASSERT_TRUE(last.target);
  EXPECT_EQ(last.target->host, "host");
  EXPECT_EQ(stream.substr(at), "GET / HTTP/1.0\r\n");
}

}  // namespace
}  // namespace bq::connection_backend
