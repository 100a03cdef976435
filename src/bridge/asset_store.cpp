/*
 * Looks up embedded front-end files by request path. A lookup cuts off the query or fragment,
 * scans the asset table and returns the stored gzip bytes with a pointer to the unpacked text,
 * which gunzip makes on the first request and a mutex-guarded map keeps.
 */
#include "bridge/asset_store.hpp"

#include <zlib.h>

#include <map>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "bridge/embedded_assets.hpp"

namespace bq::bridge {
namespace {

std::string gunzip(std::span<const unsigned char> in) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[65536];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    // Cut-off input ends in Z_BUF_ERROR once no progress is possible, so it throws instead of
    // looping forever.
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      throw std::runtime_error("embedded asset is corrupt");
    }
    out.append(buf, sizeof buf - zs.avail_out);
  }
  inflateEnd(&zs);
  return out;
}

}  // namespace

std::optional<Asset> find_asset(std::string_view target) {
  target = target.substr(0, target.find_first_of("?#"));
  if (target.empty() || target == "/") target = "/index.html";
  static std::mutex mutex;
  static std::map<std::string_view, std::string> plain;
  for (const auto& a : embedded_assets()) {
    if (a.path != target) continue;
    std::lock_guard lock(mutex);
    auto it = plain.find(a.path);
    // Map nodes never move and none is erased, so the returned pointer stays valid after the lock
    // is released.
    if (it == plain.end()) it = plain.emplace(a.path, gunzip(a.gzip)).first;
    return Asset{a.mime, {reinterpret_cast<const char*>(a.gzip.data()), a.gzip.size()}, &it->second};
  }
  return std::nullopt;
}

std::string content_security_policy(unsigned short port) {
  return fmt::format(
      "default-src 'self'; connect-src 'self' ws://127.0.0.1:{0}; script-src 'self' 'wasm-unsafe-eval'; "
      "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
      "object-src 'none'; base-uri 'none'; frame-ancestors 'none'",
      port);
}

}  // namespace bq::bridge
