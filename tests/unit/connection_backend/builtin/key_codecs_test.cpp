#include <gtest/gtest.h>

#include <fmt/format.h>

#include "connection_backend/builtin/pkcs1_fallback.hpp"
#include "key_tools.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

namespace fs = std::filesystem;

// A whole input, and what reading it gives: the content (or the value) or the error. Every shorter
// prefix of a case that succeeds must fail as truncated, never read past its end.
struct DerCase {
  std::string_view name;
  Bytes bytes;
  std::uint8_t tag;
  std::string error;        // "" when it succeeds
  std::size_t content_size;
};

TEST(DerReader, EveryCaseAndEveryPrefix) {
  Bytes long_form{0x02, 0x88, 0, 0, 0, 0, 0, 0, 0, 2, 0xaa, 0xbb};
  const DerCase cases[] = {
      {"short form", {0x02, 0x01, 0x05}, 0x02, "", 1},
      {"empty content", {0x02, 0x00}, 0x02, "", 0},
      {"0x81 long form", {0x02, 0x81, 0x02, 0x01, 0x02}, 0x02, "", 2},
      {"0x88 with eight length bytes", long_form, 0x02, "", 2},
      {"indefinite 0x80", {0x02, 0x80, 0x00}, 0x02, "unsupported DER length", 0},
      {"nine length bytes 0x89", {0x02, 0x89, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0x02, "unsupported DER length", 0},
      {"wrong tag", {0x04, 0x01, 0x00}, 0x02, "unexpected DER tag 0x04, expected 0x02", 0},
      {"nothing", {}, 0x02, "truncated DER data", 0},
      {"no length", {0x30}, 0x30, "truncated DER data", 0},
      {"length bytes run out", {0x02, 0x82, 0x01}, 0x02, "truncated DER data", 0},
      {"content runs out", {0x02, 0x03, 0x01}, 0x02, "truncated DER value", 0},
      {"huge length", {0x02, 0x88, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 0x02, "truncated DER value", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DerReader reader{c.bytes};
    auto got = read_der_element(reader, c.tag);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->size(), c.content_size);
      EXPECT_EQ(reader.pos, c.bytes.size());
      for (std::size_t cut = 0; cut < c.bytes.size(); ++cut) {
        DerReader prefix{ByteView(c.bytes).first(cut)};
        auto part = read_der_element(prefix, c.tag);
        ASSERT_FALSE(part) << "prefix " << cut;
        EXPECT_TRUE(part.error().starts_with("truncated DER")) << part.error();
      }
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

struct AgentCase {
  std::string_view name;
  Bytes bytes;
  std::uint64_t start;
  std::string error;
  Bytes value;  // the string read (after its length)
};

TEST(AgentReaders, StringsAtTheBoundariesAndEveryPrefix) {
  const AgentCase cases[] = {
      {"empty string", {0, 0, 0, 0}, 0, "", {}},
      {"two bytes", {0, 0, 0, 2, 7, 8}, 0, "", {7, 8}},
      {"from an offset", {9, 0, 0, 0, 1, 5}, 1, "", {5}},
      {"length past the end", {0, 0, 0, 3, 1, 2}, 0, "truncated SSH agent string", {}},
      {"no room for the length", {0, 0, 1}, 0, "truncated SSH agent integer", {}},
      {"position past the end", {0, 0, 0, 0}, 9, "truncated SSH agent integer", {}},
      {"position at the top", {0, 0, 0, 0}, ~std::uint64_t{0} - 3, "invalid SSH agent integer", {}},
      {"largest length", {0xff, 0xff, 0xff, 0xff}, 0, "truncated SSH agent string", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t pos = c.start;
    auto got = read_agent_string(c.bytes, pos);
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
      EXPECT_EQ(pos, c.start) << "a failed read leaves the position";
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(Bytes(got->begin(), got->end()), c.value);
    EXPECT_EQ(pos, c.bytes.size());
    for (std::size_t cut = c.start; cut < c.bytes.size(); ++cut) {
      std::uint64_t at = c.start;
      auto part = read_agent_string(ByteView(c.bytes).first(cut), at);
      ASSERT_FALSE(part) << "prefix " << cut;
      EXPECT_TRUE(part.error().starts_with("truncated SSH agent")) << part.error();
    }
  }
  std::uint64_t pos = 0;
  const Bytes four{0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(read_agent_u32(four, pos).value_or(0), 0x12345678u);
  EXPECT_EQ(pos, 4u);
}

// DER encoding for the fixtures: tag, length (long form from 128), content.
Bytes der(std::uint8_t tag, ByteView content) {
  Bytes out{tag};
  if (content.size() < 0x80) {
    out.push_back(static_cast<std::uint8_t>(content.size()));
  } else {
    Bytes len;
    for (auto n = content.size(); n > 0; n >>= 8) len.insert(len.begin(), static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(0x80 | len.size()));
    out.insert(out.end(), len.begin(), len.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

std::string pem(ByteView body, std::string_view extra_header = "") {
  std::string b64 = base64_encode(body), text = "-----BEGIN RSA PRIVATE KEY-----\n";
  text += extra_header;
  for (std::size_t i = 0; i < b64.size(); i += 64) text += b64.substr(i, 64) + "\n";
  return text + "-----END RSA PRIVATE KEY-----\n";
}

// The nine INTEGERs of a real PKCS#1 key from ssh-keygen, rebuilt with changes.
class Pkcs1Fallback : public ::testing::Test {
protected:
  Pkcs1Fallback() {
    test_tools::run_tool({"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "", "-f", key_.string()});
    auto body = base64_decode(pem_body_lines(test_tools::read_file(key_)));
    EXPECT_TRUE(body);
    body_ = *body;
    DerReader outer{body_};
    DerReader seq{*read_der_element(outer, 0x30)};
    for (int i = 0; i < 9; ++i) {
      const auto v = *read_der_element(seq, 0x02);
      ints_.emplace_back(v.begin(), v.end());
    }
  }
  Bytes rebuild(std::vector<Bytes> ints, Bytes trailing_in_seq = {}, Bytes trailing_after = {}) {
    Bytes content;
    for (const auto& v : ints) {
      auto e = der(0x02, v);
      content.insert(content.end(), e.begin(), e.end());
    }
    content.insert(content.end(), trailing_in_seq.begin(), trailing_in_seq.end());
    auto out = der(0x30, content);
    out.insert(out.end(), trailing_after.begin(), trailing_after.end());
    return out;
  }
  std::expected<PrivateKey, std::string> load(std::string_view text) {
    test_tools::write_file(file_, text);
    return load_private_key(file_, std::nullopt);
  }
  test::TempDir dir_;
  fs::path key_ = dir_.path() / "rsa";
  fs::path file_ = dir_.path() / "variant";
  Bytes body_;
  std::vector<Bytes> ints_;
};

TEST_F(Pkcs1Fallback, LoadsWhatTheDecoderRefusesAndSaysSo) {
  // OpenSSL refuses an INTEGER with a needless leading zero; the compatibility parser does not.
  auto ints = ints_;
  ints[0] = {0, 0};
  ints[2].insert(ints[2].begin(), 0);
  ::testing::internal::CaptureStderr();
  auto key = load(pem(rebuild(ints)));
  const auto err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->public_line(), test_tools::key_and_type(test_tools::run_tool({"ssh-keygen", "-y", "-f", key_.string()})));
  EXPECT_NE(err.find("[builtin-ssh] loaded legacy PKCS#1 RSA key with compatibility parser " + file_.string()), std::string::npos) << err;
}

TEST_F(Pkcs1Fallback, RefusalsNameTheirReason) {
  auto multi = ints_;
  multi[0] = {1};
  auto padded = ints_;
  padded[0] = {0, 0};  // a needless leading zero keeps the decoder out of the way
  const std::pair<std::string, std::string> cases[] = {
      {pem(rebuild(multi)), "multi-prime PKCS#1 RSA keys are unsupported"},
      {pem(rebuild(padded, {}, {0x00})), "unexpected trailing PKCS#1 data"},
      {pem(rebuild(padded, {0x05, 0x00})), "unexpected trailing PKCS#1 data"},
      {pem(rebuild(padded), "Proc-Type: 4,ENCRYPTED\n"), "not an unencrypted PKCS#1 RSA private key"},
      {"-----BEGIN RSA PRIVATE KEY-----\nAAA\n-----END RSA PRIVATE KEY-----\n", "invalid PEM base64: invalid base64 length"},
      {pem(Bytes{0x30, 0x03, 0x02, 0x01, 0x00}), "truncated DER data"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(reason);
    auto key = load(text);
    ASSERT_FALSE(key);
    EXPECT_TRUE(key.error().ends_with("; PKCS#1 compatibility fallback: " + reason)) << key.error();
  }
}

TEST(PemBodyLines, DropsMarkerLinesAndOneCarriageReturnEach) {
  EXPECT_EQ(pem_body_lines("-----BEGIN X-----\r\nAB\r\nCD\n-----END X-----\n"), "ABCD");
  EXPECT_EQ(pem_body_lines("before\n-----\nAB\r\r\n----"), "beforeAB\r----");
}

}  // namespace
}  // namespace bq::connection_backend
