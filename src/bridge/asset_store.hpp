#pragma once
// The embedded front-end files, looked up by request path, decompressed once on first use.
#include <optional>
#include <string>
#include <string_view>

namespace bq::bridge {

struct Asset {
  std::string_view mime;
  std::string_view gzip;   // as stored
  const std::string* plain;  // decompressed
};

// "/" means "/index.html". Query strings and fragments are ignored.
std::optional<Asset> find_asset(std::string_view target);

// The content security policy that every page response carries; the page may reach only its own
// origin and the bridge's WebSocket. Scripts come only from the page's own files; WebAssembly may be
// compiled (the terminal's image decoder is one) but never JavaScript from text.
std::string content_security_policy(unsigned short port);

}  // namespace bq::bridge
