// The SFTP client against OpenSSH's own sftp-server over pipes: every request, errors with their
// texts, many threads on one session, and 64 MiB through the pipelined copies byte for byte.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <source_location>
#include <thread>

#include "base/interface_language.hpp"
#include "connection_backend/sftp/pipe_transport.hpp"
#include "connection_backend/sftp/sftp_copy.hpp"
#include "platform/unique_fd.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"

namespace bq::sftp {
namespace {

namespace fs = std::filesystem;
using test::read_file;
constexpr const char* kServer = "/usr/lib/openssh/sftp-server";

using WrapTransport = std::function<std::unique_ptr<ByteTransport>(std::unique_ptr<ByteTransport>)>;

std::shared_ptr<SftpClient> connect(const fs::path& cwd, std::vector<std::string> argv = {kServer},
                                    ClientOptions options = {}, const WrapTransport& wrap = nullptr) {
  platform::SpawnOptions so;
  so.argv = std::move(argv);
  so.cwd = cwd;
  so.stdin_mode = platform::Stdio::Pipe;
  auto child = platform::spawn(so);
  EXPECT_TRUE(child) << child.error();
  if (!child) return nullptr;
  auto transport = PipeTransport::over_child(std::move(*child));
  EXPECT_TRUE(transport) << transport.error();
  if (!transport) return nullptr;
  auto client = SftpClient::start(wrap ? wrap(std::move(*transport)) : std::move(*transport), options);
  EXPECT_TRUE(client) << client.error().text();
  return client ? *client : nullptr;
}

// The value, or a failure naming the request's error (where .value() would only throw).
template <class T>
T must(SftpResult<T> r, std::source_location where = std::source_location::current()) {
  if (!r) {
    ADD_FAILURE_AT(where.file_name(), where.line()) << r.error().text();
    return T{};
  }
  return std::move(*r);
}

void write_file(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

class SftpServerPipes : public ::testing::Test {
protected:
  void SetUp() override {
    client_ = connect(dir_.path());
    ASSERT_TRUE(client_);
  }
  std::string at(std::string_view name) const { return (dir_.path() / name).string(); }
  test::TempDir dir_;
  std::shared_ptr<SftpClient> client_;
};

TEST_F(SftpServerPipes, AnnouncesOpenSshExtensionsAndLimits) {
  const auto& ext = client_->extensions();
  EXPECT_TRUE(ext.posix_rename && ext.hardlink && ext.fsync && ext.statvfs && ext.expand_path && ext.limits);
  // sftp-server takes messages up to 256 KiB and announces reads and writes 1 KiB short of that.
  EXPECT_EQ(client_->write_length(), 256u * 1024 - 1024);
  EXPECT_EQ(client_->read_length(), 256u * 1024 - 1024);
}

TEST_F(SftpServerPipes, EveryRequest) {
  auto& c = *client_;
  const std::string here = fs::canonical(dir_.path()).string();
  EXPECT_EQ(must(c.realpath(dir_.path().string() + "/./.")), here);
  // The server takes "~" for the directory it started in, which sshd makes the user's home.
  EXPECT_EQ(must(c.expand_path("~")), here);

  ASSERT_TRUE(c.mkdir(at("d")));
  EXPECT_TRUE(c.stat(at("d"))->is_dir());
  EXPECT_TRUE(must(c.exists(at("d"))));
  EXPECT_FALSE(must(c.exists(at("missing"))));

  auto h = c.open(at("d/f"), open_flag::kWrite | open_flag::kCreate | open_flag::kTruncate);
  ASSERT_TRUE(h) << h.error().text();
  const std::string text = "hello, remote";
  ASSERT_TRUE(c.write(*h, 0, std::as_bytes(std::span(text))));
  ASSERT_TRUE(c.fsync(*h));
  Attrs mode;
  mode.permissions = 0640;
  ASSERT_TRUE(c.fsetstat(*h, mode));
  EXPECT_EQ(must(c.fstat(*h)).size, text.size());
  ASSERT_TRUE(c.close(*h));
  EXPECT_EQ(read_file(at("d/f")), text);
  EXPECT_EQ(fs::status(at("d/f")).permissions(), fs::perms(0640));

  auto r = c.open(at("d/f"), open_flag::kRead);
  ASSERT_TRUE(r);
  auto part = c.read(*r, 7, 100);
  ASSERT_TRUE(part);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(part->data()), part->size()), "remote");
  EXPECT_TRUE(c.read(*r, text.size(), 100)->empty());  // the end of the file
  ASSERT_TRUE(c.close(*r));

  mode.permissions = 0600;
  ASSERT_TRUE(c.setstat(at("d/f"), mode));
  EXPECT_EQ(must(c.stat(at("d/f"))).permissions.value_or(0) & 07777, 0600u);

  fs::create_symlink("f", at("d/link"));
  EXPECT_TRUE(c.lstat(at("d/link"))->is_link());
  EXPECT_TRUE(c.stat(at("d/link"))->is_regular());
  EXPECT_EQ(must(c.readlink(at("d/link"))), "f");

  ASSERT_TRUE(c.hardlink(at("d/f"), at("d/hard")));
  EXPECT_EQ(fs::hard_link_count(at("d/f")), 2u);
  ASSERT_TRUE(c.rename(at("d/hard"), at("d/renamed")));
  write_file(at("d/other"), "other");
  ASSERT_TRUE(c.posix_rename(at("d/other"), at("d/renamed")));  // replaces the target
  EXPECT_EQ(read_file(at("d/renamed")), "other");
  EXPECT_FALSE(c.rename(at("d/f"), at("d/renamed")));             // plain rename refuses to replace

  auto names = c.read_dir(at("d"));
  ASSERT_TRUE(names);
  std::vector<std::string> got;
  for (const auto& n : *names) got.push_back(n.name);
  std::ranges::sort(got);
  EXPECT_EQ(got, (std::vector<std::string>{"f", "link", "renamed"}));

  EXPECT_GT(c.statvfs(at("d"))->bsize, 0u);

  ASSERT_TRUE(c.remove(at("d/f")));
  ASSERT_TRUE(c.remove(at("d/link")));
  ASSERT_TRUE(c.remove(at("d/renamed")));
  ASSERT_TRUE(c.rmdir(at("d")));
  EXPECT_FALSE(fs::exists(at("d")));
}

// Each error names the path of its request and the reason. OpenSSH's server repeats the status's
// name as its text, said once; for a name that is taken it sends only "Failure", and the client finds
// out why.
TEST_F(SftpServerPipes, ErrorsNameThePathAndTheReason) {
  const base::ScopedLanguage english(base::Language::English);
  auto& c = *client_;
  auto missing = c.stat(at("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), at("missing") + ": No such file");
  ASSERT_TRUE(c.mkdir(at("d")));
  auto again = c.mkdir(at("d"));
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is_status(static_cast<std::uint32_t>(StatusCode::Failure)));
  EXPECT_EQ(again.error().text(), at("d") + ": File exists");
  {
    const base::ScopedLanguage japanese(base::Language::Japanese);
    auto taken = c.mkdir(at("d"));
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().text(), at("d") + ": 同じ名前の項目が既にあります");
  }
  auto handle = c.open(at("d"), open_flag::kRead);
  ASSERT_TRUE(handle);
  auto unreadable = c.readdir(*handle);  // a folder opened as a file
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().text().starts_with(at("d") + ": ")) << unreadable.error().text();
  c.close_nowait(*handle);
  EXPECT_FALSE(c.rmdir(at("missing")));
  EXPECT_FALSE(c.read(std::string("bogus"), 0, 10));
  // An error of one request leaves the session working.
  EXPECT_TRUE(c.stat(at("d")));
}

TEST_F(SftpServerPipes, ManyThreadsShareOneSession) {
  for (int i = 0; i < 16; ++i) write_file(at(std::to_string(i)), std::string(i + 1, 'x'));
  std::vector<std::jthread> threads;
  std::atomic<int> wrong = 0;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        const int i = (t * 7 + round) % 16;
        auto a = client_->stat(at(std::to_string(i)));
        if (!a || a->size != std::uint64_t(i + 1)) ++wrong;
      }
    });
  threads.clear();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(SftpServerPipes, SixtyFourMebibytesUpAndDownByteForByte) {
  std::vector<std::byte> data(64u << 20);
  std::mt19937_64 rng(42);
  for (std::size_t i = 0; i < data.size(); i += 8) {
    const auto v = rng();
    std::memcpy(data.data() + i, &v, 8);
  }
  const fs::path src = dir_.path() / "src";
  std::ofstream(src, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));

  // Up through two sessions of the one server, as a file spread over several clients goes.
  auto second = connect(dir_.path());
  ASSERT_TRUE(second);
  const auto flags = open_flag::kWrite | open_flag::kCreate | open_flag::kTruncate;
  auto h1 = client_->open(at("up"), flags);
  auto h2 = second->open(at("up"), open_flag::kWrite);
  ASSERT_TRUE(h1 && h2);
  platform::UniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  std::uint64_t last = 0;
  std::size_t chunks = 0;
  CopyOptions options;
  options.progress = [&](std::uint64_t done) { EXPECT_GT(done, last); last = done; ++chunks; };
  auto up = upload_from_fd({{client_.get(), *h1}, {second.get(), *h2}}, in.get(), options);
  ASSERT_TRUE(up) << up.error().text;
  EXPECT_EQ(*up, data.size());
  EXPECT_EQ(chunks, (data.size() + client_->write_length() - 1) / client_->write_length());
  ASSERT_TRUE(client_->close(*h1) && second->close(*h2));
  EXPECT_TRUE(read_file(at("up")) == read_file(src));

  auto rh = client_->open(at("up"), open_flag::kRead);
  ASSERT_TRUE(rh);
  platform::UniqueFd out(::open(at("down").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  auto down = download_to_fd({{client_.get(), *rh}}, out.get(), {});
  ASSERT_TRUE(down) << down.error().text;
  EXPECT_EQ(*down, data.size());
  EXPECT_TRUE(read_file(at("down")) == read_file(src));
}

// A transport that passes every byte on, counts them, and may say it has no room for more, as the
// ring of a channel whose server is slow to drain it does.
class CountingTransport final : public ByteTransport {
public:
  CountingTransport(std::unique_ptr<ByteTransport> inner, bool full) : inner_(std::move(inner)), full_(full) {}
  std::expected<void, std::string> write_all(std::span<const std::byte> data, std::chrono::milliseconds stall) override {
    written_ += data.size();
    return inner_->write_all(data, stall);
  }
  std::size_t writable_now() const override { return full_ ? 0 : inner_->writable_now(); }
  std::expected<std::size_t, std::string> read_some(std::span<std::byte> into) override { return inner_->read_some(into); }
  void shutdown() noexcept override { inner_->shutdown(); }
  std::size_t written() const { return written_.load(); }

private:
  std::unique_ptr<ByteTransport> inner_;
  bool full_;
  std::atomic<std::size_t> written_ = 0;
};

// Writes go to the channels that take them at once, in turn; a channel that has no room gets none
// while another has, and when none has, they take turns and wait as before.
TEST_F(SftpServerPipes, AnUploadsWritesGoToTheChannelsWithRoom) {
  const std::string data = test::random_bytes(16u << 20, 21);
  write_file(at("src"), data);
  struct Case {
    const char* name;
    bool first_full, second_full;
  };
  for (const Case c : {Case{"first full", true, false}, Case{"both full", true, true}, Case{"both open", false, false}}) {
    SCOPED_TRACE(c.name);
    CountingTransport* counted[2] = {};
    std::shared_ptr<SftpClient> clients[2];
    for (int i = 0; i < 2; ++i) {
      const bool full = i == 0 ? c.first_full : c.second_full;
      clients[i] = connect(dir_.path(), {kServer}, {}, [&, i, full](std::unique_ptr<ByteTransport> inner) {
        auto t = std::make_unique<CountingTransport>(std::move(inner), full);
        counted[i] = t.get();
        return t;
      });
      ASSERT_TRUE(clients[i]);
    }
    auto h1 = clients[0]->open(at("up"), open_flag::kWrite | open_flag::kCreate | open_flag::kTruncate);
    auto h2 = clients[1]->open(at("up"), open_flag::kWrite);
    ASSERT_TRUE(h1 && h2);
    const std::size_t before[2] = {counted[0]->written(), counted[1]->written()};
    platform::UniqueFd in(::open(at("src").c_str(), O_RDONLY | O_CLOEXEC));
    auto up = upload_from_fd({{clients[0].get(), *h1}, {clients[1].get(), *h2}}, in.get(), {});
    ASSERT_TRUE(up) << up.error().text;
    ASSERT_TRUE(clients[0]->close(*h1) && clients[1]->close(*h2));
    EXPECT_TRUE(read_file(at("up")) == data);
    const std::size_t carried[2] = {counted[0]->written() - before[0], counted[1]->written() - before[1]};
    if (c.first_full && !c.second_full) {
      EXPECT_LT(carried[0], 1024u);  // its CLOSE only
      EXPECT_GT(carried[1], data.size());
    } else {
      for (const auto n : carried) EXPECT_GT(n, data.size() / 3);  // about half each
    }
  }
}

TEST_F(SftpServerPipes, EmptyFileCopiesAsEmpty) {
  write_file(at("empty"), "");
  auto rh = client_->open(at("empty"), open_flag::kRead);
  ASSERT_TRUE(rh);
  platform::UniqueFd out(::open(at("copy").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  EXPECT_EQ(download_to_fd({{client_.get(), *rh}}, out.get(), {}).value(), 0u);
}

TEST_F(SftpServerPipes, CancelStopsACopyBeforeItsNextChunk) {
  write_file(at("big"), std::string(4u << 20, 'b'));
  auto rh = client_->open(at("big"), open_flag::kRead);
  ASSERT_TRUE(rh);
  platform::UniqueFd out(::open(at("copy").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  std::atomic<bool> cancel = false;
  CopyOptions options;
  options.cancel = &cancel;
  options.progress = [&](std::uint64_t) { cancel = true; };
  auto r = download_to_fd({{client_.get(), *rh}}, out.get(), options);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CopyError::Kind::Cancelled);
  EXPECT_EQ(r.error().text, "Transfer cancelled");
  EXPECT_TRUE(client_->stat(at("big")));  // the session goes on
}

TEST(SftpServerGone, RequestsFailInsteadOfHanging) {
  test::TempDir dir;
  // A peer that ends at once, before answering the version: the start fails with the transport's text.
  auto child = platform::spawn({.argv = {"/bin/true"}, .stdin_mode = platform::Stdio::Pipe});
  ASSERT_TRUE(child);
  auto client = SftpClient::start(std::move(*PipeTransport::over_child(std::move(*child))));
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().text().rfind("I/O: ", 0), 0u) << client.error().text();

  // A peer that never answers: the version exchange runs into its limit.
  auto silent = platform::spawn({.argv = {"/bin/sleep", "30"}, .stdin_mode = platform::Stdio::Pipe});
  ASSERT_TRUE(silent);
  auto quiet = SftpClient::start(std::move(*PipeTransport::over_child(std::move(*silent))),
                                 {.request_timeout = std::chrono::milliseconds(200),
                                  .version_timeout = std::chrono::milliseconds(200)});
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error().text(), "Timeout");
}

}  // namespace
}  // namespace bq::sftp
