#include "credentials/key_files.hpp"

#include <algorithm>

#include "connection_backend/builtin/api.hpp"
#include "connection_backend/vocabulary/api.hpp"
#include "platform/regular_file.hpp"

namespace bq::credentials {
namespace {

namespace cb = connection_backend;

// How deep the scan goes below ~/.ssh (folder configs keep their keys in subfolders), and how many
// entries it looks at before it stops: a huge tree must not stall the dialog.
constexpr int kMaxDepth = 4;
constexpr std::size_t kMaxEntries = 4096;

constexpr std::string_view kOpensshBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kOpensshEnd = "-----END OPENSSH PRIVATE KEY-----";

std::string without_space(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
  }
  return out;
}

// The header of an OpenSSH key file: its cipher and public key are not sealed.
std::optional<KeyFileFacts> openssh_facts(std::string_view text) {
  const auto begin = text.find(kOpensshBegin);
  const auto end = text.find(kOpensshEnd);
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) return std::nullopt;
  const auto body = cb::base64_decode(without_space(text.substr(begin + kOpensshBegin.size(), end - begin - kOpensshBegin.size())));
  constexpr std::string_view kMagic{"openssh-key-v1\0", 15};
  if (!body || body->size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), body->begin())) return std::nullopt;
  cb::WireReader r(cb::ByteView(*body).subspan(kMagic.size()));
  const auto cipher = r.text();
  if (!cipher || !r.text() || !r.string()) return std::nullopt;
  const auto count = r.u32();
  const auto blob = r.string();
  if (!count || *count != 1 || !blob) return std::nullopt;
  return KeyFileFacts{{}, Blob(blob->begin(), blob->end()), *cipher != "none"};
}

// A PuTTY file: the "Public-Lines" block is not sealed.
std::optional<KeyFileFacts> ppk_facts(std::string_view text) {
  KeyFileFacts facts;
  std::string lines;
  std::size_t wanted = 0;
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    auto line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (wanted > 0) {
      lines += line;
      if (--wanted == 0) break;
    } else if (line.starts_with("Encryption: ")) {
      facts.encrypted = line.substr(12) != "none";
    } else if (line.starts_with("Public-Lines: ")) {
      wanted = std::min<std::size_t>(std::strtoul(std::string(line.substr(14)).c_str(), nullptr, 10), 64);
      if (wanted == 0) return facts;
    }
  }
  if (auto blob = cb::base64_decode(lines)) facts.public_blob = std::move(*blob);
  return facts;
}

// "type base64 [comment]" of a ".pub" file beside the key.
std::optional<Blob> public_file_blob(const std::filesystem::path& key_path) {
  auto text = platform::read_regular_file(key_path.string() + ".pub", 64 * 1024);
  if (!text) return std::nullopt;
  const auto first_space = text->find(' ');
  if (first_space == std::string::npos) return std::nullopt;
  const auto start = first_space + 1;
  const auto stop = std::min(text->find_first_of(" \r\n", start), text->size());
  auto blob = cb::base64_decode(std::string_view(*text).substr(start, stop - start));
  if (!blob) return std::nullopt;
  return std::move(*blob);
}

bool skipped_name(const std::filesystem::path& path) {
  const auto name = path.filename().string();
  return name.ends_with(".pub") || name == "config" || name.starts_with("known_hosts") || name == "authorized_keys";
}

}  // namespace

std::optional<KeyFileFacts> key_file_facts(const std::filesystem::path& path, std::string_view text) {
  std::optional<KeyFileFacts> facts;
  if (text.find(kOpensshBegin) != std::string_view::npos) {
    facts = openssh_facts(text);
  } else if (text.starts_with("PuTTY-User-Key-File-")) {
    facts = ppk_facts(text);
  } else if (text.find("-----BEGIN ") != std::string_view::npos && text.find("PRIVATE KEY-----") != std::string_view::npos) {
    facts = KeyFileFacts{};
    facts->encrypted = text.find("ENCRYPTED") != std::string_view::npos;
    if (!facts->encrypted) {
      if (auto key = cb::decode_private_key_text(text, std::nullopt)) facts->public_blob = key->public_blob();
    }
  }
  if (!facts) return std::nullopt;
  facts->path = path;
  if (!facts->public_blob) facts->public_blob = public_file_blob(path);
  return facts;
}

std::expected<KeyFileFacts, std::string> inspect_key_file(const std::filesystem::path& path) {
  auto text = platform::read_regular_file(path, kMaxKeyFileBytes);
  if (!text) return std::unexpected(text.error());
  auto facts = key_file_facts(path, *text);
  cb::wipe(*text);
  if (!facts) return std::unexpected(path.string() + ": not a private key file");
  return std::move(*facts);
}

std::vector<KeyFileFacts> private_key_files(const std::filesystem::path& dir) {
  std::vector<KeyFileFacts> found;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(dir, std::filesystem::directory_options::skip_permission_denied, ec);
  std::size_t seen = 0;
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (++seen > kMaxEntries) break;
    if (it.depth() >= kMaxDepth) it.disable_recursion_pending();
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec) || skipped_name(it->path())) continue;
    if (auto facts = inspect_key_file(it->path())) found.push_back(std::move(*facts));
  }
  std::ranges::sort(found, {}, &KeyFileFacts::path);
  return found;
}

}  // namespace bq::credentials
