// The first reply of an SFTP session when the server's account writes text where the version should
// be (a nologin shell, a chatty start-up file): the error carries the host's words, cleaned and cut
// short, at every split point; a version, a binary bad length and a bad length later keep their ways.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/interface_language.hpp"
#include "connection_backend/sftp/pipe_transport.hpp"
#include "connection_backend/sftp/sftp_client.hpp"
#include "connection_backend/sftp/sftp_reply.hpp"

namespace bq::sftp {
namespace {

constexpr std::string_view kWrote = "the server wrote text instead of answering SFTP: ";

Bytes bytes_of(std::string_view text) {
  const auto b = std::as_bytes(std::span(text.data(), text.size()));
  return {b.begin(), b.end()};
}

Bytes version_packet() { return std::move(PacketWriter(Msg::Version).u32(3).str("limits@openssh.com").str("1")).finish(); }

Bytes joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What the client makes of a stream: the packets the framer handed out, and the error it ends with,
// from the framing or, once the stream ended, from what the framer held; `text` when the error is the
// server's words.
struct Outcome {
  std::size_t packets = 0;
  std::optional<std::string> error;
  bool text = false;
};

Outcome run(std::span<const std::byte> all, std::size_t cut, bool ends) {
  PacketFramer framer;
  Outcome out;
  const auto words = [&] {
    auto said = server_text_error(framer.server_text());
    out.text = said.has_value();
    if (!said) return;
    EXPECT_EQ(said->kind, SftpError::Kind::ServerText);
    out.error = said->text();
  };
  for (const auto part : {all.first(cut), all.subspan(cut)}) {
    auto got = framer.feed(part);
    if (!got) {
      words();
      if (!out.text) out.error = got.error();
      return out;
    }
    out.packets += got->size();
  }
  if (ends) words();
  return out;
}

TEST(SftpFirstReply, TextAtEverySplitPointAndWhatIsNotText) {
  base::ScopedLanguage english(base::Language::English);
  struct Case {
    const char* name;
    Bytes stream;
    bool ends;  // the stream ends after these bytes
    std::size_t packets;  // for a stream without error
    std::optional<std::string> error;
    bool text;
  };
  const std::string nologin = "This account is currently not available.";
  const Case cases[] = {
      {"a nologin shell, then the end", bytes_of(nologin + "\n"), true, 0, std::string(kWrote) + nologin, true},
      {"its words without a line end", bytes_of(nologin), true, 0, std::string(kWrote) + nologin, true},
      {"three bytes, then the end", bytes_of("no\n"), true, 0, std::string(kWrote) + "no", true},
      {"words in another script", bytes_of("このアカウントは使えません\r\n"), true, 0,
       std::string(kWrote) + "このアカウントは使えません", true},
      // A start-up file's greeting before the version: the text ends at the packet's first byte,
      // with its colours and controls gone.
      {"a greeting, then the version",
       joined(bytes_of("\x1b[1mWelcome\x1b[0m to\tweb\r\n\x07" "Have fun\n"), version_packet()), false, 0,
       std::string(kWrote) + "Welcome to web\nHave fun", true},
      {"a valid version", version_packet(), true, 1, std::nullopt, false},
      {"two packets in one read", joined(version_packet(), version_packet()), true, 2, std::nullopt, false},
      // What is not text keeps the framer's own error, and so does text after the first reply.
      {"an over-cap binary length", Bytes{std::byte{0}, std::byte{4}, std::byte{0}, std::byte{1}, std::byte{'x'}}, true, 0,
       "Bad message: packet of 262145 bytes (at most 262144)", false},
      {"all high bytes", Bytes(8, std::byte{0xFF}), true, 0, "Bad message: packet of 4294967295 bytes (at most 262144)", false},
      {"a length of zero", Bytes(4, std::byte{0}), true, 0, "Bad message: packet of 0 bytes (at most 262144)", false},
      {"only escape sequences", bytes_of("\x1b[2J\x1b[H\n\x01"), false, 0,
       "Bad message: packet of 458961482 bytes (at most 262144)", false},
      {"text after the version", joined(version_packet(), bytes_of("oops\n")), true, 0,
       "Bad message: packet of 1869574259 bytes (at most 262144)", false},
      {"binary cut short, then the end", Bytes{std::byte{0}, std::byte{0}}, true, 0, std::nullopt, false},
  };
  for (const auto& c : cases) {
    const std::span<const std::byte> all(c.stream);
    const std::size_t step = all.size() > 512 ? all.size() / 13 : 1;
    for (std::size_t cut = 0; cut <= all.size(); cut += step) {
      SCOPED_TRACE(fmt::format("{}, split at {}", c.name, cut));
      const auto got = run(all, cut, c.ends);
      // A read that fails hands out none of its packets, so only a stream that stays whole counts them.
      if (!c.error) {
        EXPECT_EQ(got.packets, c.packets);
      }
      EXPECT_EQ(got.text, c.text);
      EXPECT_EQ(got.error, c.error);
    }
  }
  base::ScopedLanguage japanese(base::Language::Japanese);
  EXPECT_EQ(run(bytes_of("no\n"), 0, true).error, "サーバーがSFTPで応答せずにテキストを書き出しました: no");
}

// Text that goes on and on fails once the framer holds a few KiB of it, with no end of the stream, and
// shows the last lines held, the last of them cut where the framer stopped.
TEST(SftpFirstReply, TextWithoutEndFailsAtItsBound) {
  base::ScopedLanguage english(base::Language::English);
  std::string endless;
  for (int i = 0; i < 1000; ++i) endless += fmt::format("line {} {}\n", i, std::string(60, 'z'));
  PacketFramer framer;
  ASSERT_FALSE(framer.feed(bytes_of(endless)));
  const auto said = server_text_error(framer.server_text());
  ASSERT_TRUE(said);
  const auto error = said->text();
  const auto lines = error.substr(std::min(error.size(), kWrote.size()));
  EXPECT_TRUE(error.starts_with(kWrote)) << error;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
  EXPECT_TRUE(lines.starts_with("line 1")) << lines;
  EXPECT_EQ(lines.find("line 200"), std::string::npos) << "more than the bound was held: " << lines;
}

// The client's reader: text and the end of the stream where the version should be fail the start with
// the server's words, as their own kind, also when the server closed its input before the init went
// out (the write meets a broken pipe while the words wait to be read). A peer that closes with no
// words keeps the write's error.
TEST(SftpFirstReply, TheClientStartFailsWithTheServersWords) {
  base::ScopedLanguage english(base::Language::English);
  struct Case {
    const char* name;
    std::string_view said;
    bool closed_before_init;
    SftpError::Kind kind;
    std::string error;
  };
  const Case cases[] = {
      {"input open at the init", "This account is currently not available.\n", false, SftpError::Kind::ServerText,
       std::string(kWrote) + "This account is currently not available."},
      {"input closed before the init", "This account is currently not available.\n", true,
       SftpError::Kind::ServerText, std::string(kWrote) + "This account is currently not available."},
      {"closed before the init, no words", "", true, SftpError::Kind::Io, "I/O: Broken pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int to_peer[2], from_peer[2];
    ASSERT_EQ(::pipe2(to_peer, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(from_peer, O_CLOEXEC), 0);
    ASSERT_EQ(::write(from_peer[1], c.said.data(), c.said.size()), static_cast<ssize_t>(c.said.size()));
    ::close(from_peer[1]);
    if (c.closed_before_init) ::close(to_peer[0]);
    auto transport = PipeTransport::over(platform::UniqueFd(to_peer[1]), platform::UniqueFd(from_peer[0]));
    ASSERT_TRUE(transport) << transport.error();
    auto client = SftpClient::start(std::move(*transport));
    if (!c.closed_before_init) ::close(to_peer[0]);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().kind, c.kind);
    EXPECT_EQ(client.error().text(), c.error);
  }
}

}  // namespace
}  // namespace bq::sftp
