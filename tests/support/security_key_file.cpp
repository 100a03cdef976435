#include "support/security_key_file.hpp"

#include <array>
#include <fstream>

#include "connection_backend/builtin/ssh_wire.hpp"

namespace bq::test {

namespace {

using connection_backend::ByteView;
using connection_backend::WireWriter;

constexpr std::string_view kType = "sk-ssh-ed25519@openssh.com";
constexpr std::string_view kApplication = "ssh:";

}  // namespace

void write_security_key_file(const std::filesystem::path& path) {
  std::array<std::uint8_t, 32> point{};
  for (std::size_t i = 0; i < point.size(); ++i) point[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::array<std::uint8_t, 16> handle{0xde, 0xad, 0xbe, 0xef};

  WireWriter public_key;
  public_key.string(kType).string(ByteView(point)).string(kApplication);
  const auto blob = public_key.take();

  WireWriter secret;
  secret.u32(0x01020304).u32(0x01020304).string(kType).string(ByteView(point)).string(kApplication);
  const std::uint8_t flags = 0x01;  // user presence required
  secret.raw(ByteView(&flags, 1)).string(ByteView(handle)).string(std::string_view()).string(std::string_view("sk test key"));
  for (std::uint8_t pad = 1; secret.bytes().size() % 8 != 0; ++pad) secret.raw(ByteView(&pad, 1));

  WireWriter file;
  file.raw(connection_backend::as_bytes(std::string_view("openssh-key-v1\0", 15)))
      .string(std::string_view("none"))
      .string(std::string_view("none"))
      .string(std::string_view())
      .u32(1)
      .string(ByteView(blob))
      .string(ByteView(secret.bytes()));
  const auto encoded = connection_backend::base64_encode(file.bytes());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  for (std::size_t at = 0; at < encoded.size(); at += 70) out << encoded.substr(at, 70) << "\n";
  out << "-----END OPENSSH PRIVATE KEY-----\n";
  std::ofstream(path.string() + ".pub", std::ios::binary | std::ios::trunc)
      << kType << " " << connection_backend::base64_encode(blob) << " sk test key\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace bq::test
