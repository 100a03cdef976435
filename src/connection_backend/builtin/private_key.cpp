#include "connection_backend/builtin/private_key.hpp"

#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "base/diag.hpp"
#include "base/messages.hpp"
#include "base/try.hpp"
#include "connection_backend/builtin/pkcs1_fallback.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

namespace {

// Key files are small; anything larger is not one.
constexpr std::uintmax_t kMaxKeyFileBytes = 1024 * 1024;

// OpenSSL asks this for the pass phrase; without one it fails, so OpenSSL never reads a terminal.
int passphrase_callback(char* buffer, int size, int, void* user) {
  const auto* passphrase = static_cast<const std::optional<std::string_view>*>(user);
  if (!passphrase->has_value() || (*passphrase)->size() > static_cast<std::size_t>(size)) return -1;
  std::copy((*passphrase)->begin(), (*passphrase)->end(), buffer);
  return static_cast<int>((*passphrase)->size());
}

std::string fmt_error(const std::filesystem::path& path, std::string_view text) {
  return path.string() + ": " + std::string(text);
}

// The decoders' first try, by what the file looks like.
std::expected<PrivateKey, std::string> decode(std::string_view text, std::optional<std::string_view> passphrase) {
  if (text.find("-----BEGIN OPENSSH PRIVATE KEY-----") != std::string_view::npos) {
    return decode_openssh_private_key(text, passphrase);
  }
  if (text.starts_with("PuTTY-User-Key-File-")) return decode_ppk_private_key(text, passphrase);
  if (text.find("-----BEGIN ") != std::string_view::npos) return decode_pem_private_key(text, passphrase);
  return std::unexpected("unsupported private key format");
}

// Every decoder, then the PKCS#1 fallback; `origin` names the file in the fallback's diagnostic line.
std::expected<PrivateKey, std::string> decode_any(std::string_view text, std::optional<std::string_view> passphrase,
                                                  std::string_view origin) {
  auto first = decode(text, passphrase);
  if (first) return first;
  auto second = decode_pkcs1_compat(text);
  if (second) {
    base::diag("builtin-ssh", fmt::format("loaded legacy PKCS#1 RSA key with compatibility parser {}", origin));
    return second;
  }
  return std::unexpected(first.error() + "; PKCS#1 compatibility fallback: " + second.error());
}

}  // namespace

std::expected<PrivateKey, std::string> PrivateKey::from(EvpKey key, std::string comment) {
  std::string algorithm = ssh_key_algorithm(key.get());
  if (algorithm.empty()) return std::unexpected("unsupported key type");
  auto blob = BQ_TRY(ssh_public_blob(key.get()));
  return PrivateKey(std::move(key), std::move(algorithm), std::move(blob), std::move(comment));
}

std::expected<PrivateKey, std::string> decode_pem_private_key(std::string_view text,
                                                              std::optional<std::string_view> passphrase) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
  if (!bio) return std::unexpected("out of memory");
  ERR_clear_error();
  EvpKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, passphrase_callback, &passphrase));
  if (!key) return std::unexpected(openssl_error_text("unreadable PEM private key"));
  return PrivateKey::from(std::move(key), "");
}

std::expected<PrivateKey, std::string> load_private_key(const std::filesystem::path& path,
                                                        std::optional<std::string_view> passphrase) {
  auto text = BQ_TRY(read_key_file(path));
  struct WipeText {
    std::string& t;
    ~WipeText() { wipe(t); }
  } wipe_text{text};
  return decode_any(text, passphrase, path.string());
}

std::expected<std::string, std::string> read_key_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(fmt_error(path, ec.message()));
  if (size > kMaxKeyFileBytes) return std::unexpected(fmt_error(path, "too large for a key file"));
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt_error(path, "cannot open"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(fmt_error(path, "read failed"));
  return text;
}

std::expected<PrivateKey, std::string> decode_private_key_text(std::string_view text,
                                                               std::optional<std::string_view> passphrase) {
  return decode_any(text, passphrase, "");
}

}  // namespace bq::connection_backend
