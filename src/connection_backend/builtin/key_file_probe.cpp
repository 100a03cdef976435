#include "connection_backend/builtin/key_file_probe.hpp"

#include <array>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "base/messages.hpp"
#include "connection_backend/builtin/private_key.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

namespace {

constexpr std::string_view kPuttyHeader = "PuTTY-User-Key-File-";
// The words ssh uses for a file it cannot read as a key.
constexpr std::string_view kInvalidFormat = "invalid format";

std::string unsupported_type(std::string_view type) { return "unsupported key type " + std::string(type); }

// "Key file … skipped: …", naming the file as the user wrote it.
std::string skipped(const std::filesystem::path& path, std::string_view why) {
  return base::text(base::Msg::KeyFileSkipped, path.string(), why);
}

// "type base64 comment" of a ".pub" file: the blob, when it is of the type it says.
std::optional<Bytes> public_file_blob(const std::filesystem::path& key_file) {
  std::ifstream in(key_file.string() + ".pub", std::ios::binary);
  std::string type, encoded;
  if (!(in >> type >> encoded)) return std::nullopt;
  auto blob = base64_decode(encoded);
  if (!blob) return std::nullopt;
  WireReader r(*blob);
  const auto named = r.text();
  if (!named || *named != type) return std::nullopt;
  return std::move(*blob);
}

void probe_openssh(const std::filesystem::path& path, std::string_view text, KeyFileProbe& probe) {
  auto outline = openssh_key_outline(text);
  if (!outline) {
    probe.unusable = skipped(path, kInvalidFormat);
    return;
  }
  if (!usable_key_type(outline->type)) probe.unusable = skipped(path, unsupported_type(outline->type));
  probe.encrypted = outline->cipher != "none";
  probe.public_blob = std::move(outline->public_blob);
}

// "PuTTY-User-Key-File-3: ssh-ed25519", then "Encryption: aes256-cbc" or "none".
void probe_ppk(const std::filesystem::path& path, std::string_view text, KeyFileProbe& probe) {
  const auto colon = text.find(':');
  const auto version = text.substr(kPuttyHeader.size(), colon == std::string_view::npos ? 0 : colon - kPuttyHeader.size());
  if (version != "3") {
    probe.unusable = base::text(base::Msg::PpkVersionUnsupported, path.string(), version.substr(0, 8));
    return;
  }
  const auto line_end = text.find('\n');
  auto type = text.substr(colon + 1, line_end == std::string_view::npos ? std::string_view::npos : line_end - colon - 1);
  while (!type.empty() && (type.front() == ' ')) type.remove_prefix(1);
  while (!type.empty() && (type.back() == '\r' || type.back() == ' ')) type.remove_suffix(1);
  if (!usable_key_type(type)) probe.unusable = skipped(path, unsupported_type(type));
  const auto encryption = text.find("\nEncryption: ");
  probe.encrypted = encryption != std::string_view::npos && text.substr(encryption + 13, 4) != "none";
}

void probe_pem(const std::filesystem::path& path, std::string_view text, KeyFileProbe& probe) {
  if (text.find("-----BEGIN DSA PRIVATE KEY-----") != std::string_view::npos) {
    probe.unusable = skipped(path, unsupported_type("ssh-dss"));
    return;
  }
  probe.encrypted = text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos ||
                    text.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos;
}

}  // namespace

bool usable_key_type(std::string_view type) {
  constexpr std::array<std::string_view, 5> kTypes{"ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
                                                   "ecdsa-sha2-nistp521"};
  for (const auto known : kTypes) {
    if (type == known) return true;
  }
  return false;
}

KeyFileProbe probe_key_file(const std::filesystem::path& path) {
  KeyFileProbe probe;
  if (std::error_code ec; std::filesystem::is_directory(path, ec)) {
    probe.unusable = skipped(path, std::error_code(EISDIR, std::generic_category()).message());
    return probe;
  }
  auto text = read_key_file(path);
  if (!text) return probe;
  struct WipeText {
    std::string& t;
    ~WipeText() { wipe(t); }
  } wipe_text{*text};
  const std::string_view head(*text);
  if (head.find("-----BEGIN OPENSSH PRIVATE KEY-----") != std::string_view::npos) probe_openssh(path, head, probe);
  else if (head.starts_with(kPuttyHeader)) probe_ppk(path, head, probe);
  else if (head.find("-----BEGIN ") != std::string_view::npos) probe_pem(path, head, probe);
  else probe.unusable = skipped(path, kInvalidFormat);
  if (!probe.public_blob) probe.public_blob = public_file_blob(path);
  return probe;
}

}  // namespace bq::connection_backend
