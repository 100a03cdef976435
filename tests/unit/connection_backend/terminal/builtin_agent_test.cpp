// The in-process agent's protocol: byte tables fed at several split points (what the server may send,
// exactly what it gets back, and whether the stream goes on), signatures checked against the public
// keys ssh-keygen wrote, and the stream server over a real socket ending at a frame past the cap.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "connection_backend/terminal/builtin_agent.hpp"
#include "support/returns_within.hpp"
#include "support/test_env.hpp"
#include "unit/connection_backend/builtin/key_tools.hpp"

namespace bq::connection_backend {
namespace {

namespace fs = std::filesystem;
using test_tools::read_file;
using test_tools::run_tool;

Bytes frame(const Bytes& body) {
  WireWriter w;
  w.string(body);
  return w.take();
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A body of `length` bytes starting with message number `number`.
Bytes body_of(std::uint8_t number, std::size_t length) {
  Bytes body(length, 0x5a);
  body[0] = number;
  return body;
}

// Up to `count` bytes, fewer only when the stream ends first.
Bytes read_exactly(int fd, std::size_t count) {
  Bytes got(count);
  std::size_t have = 0;
  while (have < count) {
    const auto n = ::read(fd, got.data() + have, count - have);
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  got.resize(have);
  return got;
}

Bytes sign_request(ByteView blob, std::string_view data, std::uint32_t flags) {
  WireWriter w;
  w.raw(Bytes{kAgentSignRequest}).string(blob).string(data).u32(flags);
  return w.take();
}

// Two keys, as ssh-keygen made them; the expected blobs come from its .pub files, not from our code.
struct Keys {
  test::TempDir dir;
  AgentKeyList list;
  std::vector<Bytes> blobs;
  Keys() {
    for (const auto& [name, type] : {std::pair{"ed", "ed25519"}, std::pair{"rsa", "rsa"}}) {
      const auto path = dir.path() / name;
      run_tool({"ssh-keygen", "-q", "-t", type, "-N", "", "-C", name, "-f", path.string()});
      auto key = load_private_key(path, std::nullopt);
      EXPECT_TRUE(key) << key.error();
      if (key) list.push_back(std::make_shared<const PrivateKey>(std::move(*key)));
      const auto line = read_file(path.string() + ".pub");
      const auto b64 = test_tools::key_and_type(line).substr(line.find(' ') + 1);
      auto blob = base64_decode(b64);
      EXPECT_TRUE(blob) << b64;
      blobs.push_back(blob ? *blob : Bytes{});
    }
  }
};

Keys& keys() {
  static Keys k;
  return k;
}

// One agent stream served on a thread of `threads`; answers our end of it.
platform::UniqueFd serve_one_stream(lib::OwnedThreads& threads) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair failed");
  run_builtin_agent(keys().list, threads)(platform::UniqueFd(pair[1]));
  return platform::UniqueFd(pair[0]);
}

struct StreamCase {
  std::string_view name;
  Bytes in;
  Bytes out;
  bool ended;
};

std::vector<StreamCase> stream_cases() {
  const auto& k = keys();
  WireWriter listing;
  listing.raw(Bytes{kAgentIdentitiesAnswer}).u32(2).string(k.blobs[0]).string("").string(k.blobs[1]).string("");
  const Bytes identities = frame(listing.take());
  const Bytes failure = frame({kAgentFailure});
  const Bytes list_request = frame({kAgentRequestIdentities});
  WireWriter unknown_key;
  unknown_key.string("ssh-ed25519").string(Bytes(32, 7));
  const Bytes cut_sign = [&] {
    auto body = sign_request(k.blobs[0], "data", 0);
    body.resize(body.size() - 6);  // into the data string
    return frame(body);
  }();
  return {
      {"identities in list order, empty comments", list_request, identities, false},
      {"add identity refused, stream goes on", concat({frame(body_of(17, 40)), list_request}),
       concat({failure, identities}), false},
      {"remove identity refused", concat({frame(concat({Bytes{18}, frame(k.blobs[0])})), list_request}),
       concat({failure, identities}), false},
      {"remove all refused", concat({frame({19}), list_request}), concat({failure, identities}), false},
      {"lock and unknown numbers refused", concat({frame({22}), frame({0}), frame({255})}), concat({failure, failure, failure}), false},
      {"sign for a key not held: failure, stream goes on",
       concat({frame(sign_request(unknown_key.bytes(), "data", 0)), list_request}), concat({failure, identities}), false},
      {"sign request cut short: no reply, stream ends", concat({list_request, cut_sign, list_request}), identities, true},
      {"frame at the cap is served", concat({frame(body_of(kAgentRequestIdentities, AgentFrameReader::kMaxFrame)), list_request}),
       concat({identities, identities}), false},
      {"unknown message at the cap is refused", frame(body_of(17, AgentFrameReader::kMaxFrame)), failure, false},
      {"one byte past the cap ends the stream", concat({list_request, frame(body_of(kAgentRequestIdentities, AgentFrameReader::kMaxFrame + 1))}),
       identities, true},
      {"length 0 ends the stream", concat({list_request, Bytes{0, 0, 0, 0}, list_request}), identities, true},
      {"half a request waits", Bytes{0, 0, 0, 1}, {}, false},
  };
}

TEST(BuiltinAgentStream, EveryCaseAtSeveralSplitPoints) {
  for (const auto& c : stream_cases()) {
    const ByteView all(c.in);
    const std::size_t n = all.size();
    std::vector<std::size_t> cuts{0, 1, 3, 4, 5, 9, n / 2, n > 0 ? n - 1 : 0, n};
    if (n <= 64) {
      cuts.clear();
      for (std::size_t i = 0; i <= n; ++i) cuts.push_back(i);
    }
    for (auto cut : cuts) {
      cut = std::min(cut, n);
      SCOPED_TRACE(fmt::format("{}, split at {}", c.name, cut));
      AgentStreamServer server(std::make_shared<const AgentKeyList>(keys().list));
      Bytes out = server.feed(all.first(cut));
      const Bytes rest = server.feed(all.subspan(cut));
      out.insert(out.end(), rest.begin(), rest.end());
      EXPECT_EQ(out, c.out);
      EXPECT_EQ(server.ended(), c.ended);
    }
    SCOPED_TRACE(fmt::format("{}, byte by byte", c.name));
    if (n > 64) continue;
    AgentStreamServer server(std::make_shared<const AgentKeyList>(keys().list));
    Bytes out;
    for (const auto byte : c.in) {
      const Bytes part = server.feed(ByteView(&byte, 1));
      out.insert(out.end(), part.begin(), part.end());
    }
    EXPECT_EQ(out, c.out);
  }
}

TEST(BuiltinAgentStream, SignaturesFollowTheRsaFlagsAndVerify) {
  struct SignCase {
    std::size_t key;
    std::uint32_t flags;
    std::string_view algorithm;
    const EVP_MD* (*md)();
  };
  const SignCase cases[] = {
      {0, 0, "ssh-ed25519", nullptr},         {0, 4, "ssh-ed25519", nullptr},
      {1, 0, "ssh-rsa", EVP_sha1},            {1, 2, "rsa-sha2-256", EVP_sha256},
      {1, 4, "rsa-sha2-512", EVP_sha512},     {1, 6, "rsa-sha2-512", EVP_sha512},
  };
  const std::string_view data = "challenge from the remote side";
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("key {} flags {}", c.key, c.flags));
    AgentStreamServer server(std::make_shared<const AgentKeyList>(keys().list));
    const Bytes reply = server.feed(frame(sign_request(keys().blobs[c.key], data, c.flags)));
    WireReader outer(reply);
    auto body = outer.string();
    ASSERT_TRUE(body);
    ASSERT_FALSE(body->empty());
    ASSERT_EQ((*body)[0], kAgentSignResponse);
    WireReader r(body->subspan(1));
    auto signature_blob = r.string();
    ASSERT_TRUE(signature_blob);
    WireReader s(*signature_blob);
    auto algorithm = s.text();
    auto signature = s.string();
    ASSERT_TRUE(algorithm && signature);
    EXPECT_EQ(*algorithm, c.algorithm);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, c.md ? c.md() : nullptr, nullptr, keys().list[c.key]->pkey()), 1);
    EXPECT_EQ(EVP_DigestVerify(ctx.get(), signature->data(), signature->size(),
                               reinterpret_cast<const unsigned char*>(data.data()), data.size()), 1);
    EXPECT_FALSE(server.ended());
  }
}

// The stream server on a real socket pair: a frame at the cap is answered, then one past it ends the
// stream, which the other side sees as the end of its data.
TEST(BuiltinAgentStream, ServerOnASocketAnswersAtTheCapAndEndsPastIt) {
  lib::OwnedThreads threads;
  const auto ours = serve_one_stream(threads);
  auto write_all = [&](const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const auto n = ::write(ours.get(), bytes.data() + sent, bytes.size() - sent);
      ASSERT_GT(n, 0);
      sent += static_cast<std::size_t>(n);
    }
  };
  write_all(frame(body_of(19, AgentFrameReader::kMaxFrame)));
  EXPECT_EQ(read_exactly(ours.get(), 5), frame({kAgentFailure}));
  write_all(Bytes{0, 4, 0, 1});  // 262145, the length alone: the server must not wait for the body
  EXPECT_EQ(read_exactly(ours.get(), 1), Bytes{}) << "the stream should have ended";
}

// Two agent channels at once: one stream waiting for the rest of a request holds up nothing of the
// other, which is answered with the same keys.
TEST(BuiltinAgentStream, TwoStreamsAreServedIndependently) {
  lib::OwnedThreads threads;
  const auto serve = run_builtin_agent(keys().list, threads);
  std::vector<platform::UniqueFd> ours;
  for (int i = 0; i < 2; ++i) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ours.emplace_back(pair[0]);
    serve(platform::UniqueFd(pair[1]));
  }
  const Bytes request = frame({kAgentRequestIdentities});
  ASSERT_EQ(::write(ours[0].get(), request.data(), 2), 2);  // half a length: that server waits
  ASSERT_EQ(::write(ours[1].get(), request.data(), request.size()), static_cast<ssize_t>(request.size()));
  WireWriter listing;
  listing.raw(Bytes{kAgentIdentitiesAnswer}).u32(2).string(keys().blobs[0]).string("").string(keys().blobs[1]).string("");
  const Bytes expected = frame(listing.take());
  EXPECT_EQ(read_exactly(ours[1].get(), expected.size()), expected);
  ASSERT_EQ(::write(ours[0].get(), request.data() + 2, request.size() - 2), static_cast<ssize_t>(request.size() - 2));
  EXPECT_EQ(read_exactly(ours[0].get(), expected.size()), expected);
}

// A stream server belongs to its session: when the session stops its threads, a server whose peer
// keeps the channel open and silent ends too (its stream shut), instead of holding the stop forever.
TEST(BuiltinAgentStream, StoppingItsOwnerEndsAServerWhosePeerIsSilent) {
  lib::OwnedThreads threads;
  const auto ours = serve_one_stream(threads);
  const Bytes request = frame({kAgentRequestIdentities});
  ASSERT_EQ(::write(ours.get(), request.data(), 2), 2);  // half a length: the server waits for the rest
  EXPECT_TRUE(test::returns_within(std::chrono::seconds(20), [&] { threads.stop_and_join(); },
                                   [&] { ::shutdown(ours.get(), SHUT_RDWR); }))
      << "the server went on waiting for its silent peer";
  EXPECT_EQ(read_exactly(ours.get(), 1), Bytes{}) << "the stream should have ended";
}

}  // namespace
}  // namespace bq::connection_backend
