/*
 * Reorders a comma-separated algorithm list by a stable split into recorded and other key types,
 * then joins the two groups again.
 */
#include "connection_backend/builtin/host_key_preference.hpp"

#include <algorithm>
#include <vector>

namespace bq::connection_backend {

namespace {

std::string_view key_type_of(std::string_view algorithm) {
  // Both names are signatures made with one RSA key, which is recorded as ssh-rsa.
  if (algorithm == "rsa-sha2-512" || algorithm == "rsa-sha2-256") return "ssh-rsa";
  return algorithm;
}

}  // namespace

std::string prefer_known_host_key_types(std::string_view algorithms, std::span<const KnownHostKey> known) {
  std::vector<std::string_view> first, rest;
  // For "a,b" the starts are 0 and 2, then 4 ends the loop. A start equal to the size gives an
  // empty piece, which is skipped.
  for (std::size_t at = 0; at <= algorithms.size();) {
    auto end = algorithms.find(',', at);
    if (end == std::string_view::npos) end = algorithms.size();
    const auto algorithm = algorithms.substr(at, end - at);
    at = end + 1;
    if (algorithm.empty()) continue;
    const bool recorded = std::any_of(known.begin(), known.end(),
                                      [&](const KnownHostKey& k) { return k.algorithm == key_type_of(algorithm); });
    (recorded ? first : rest).push_back(algorithm);
  }
  std::string out;
  for (const auto* group : {&first, &rest}) {
    for (const auto algorithm : *group) {
      if (!out.empty()) out += ',';
      out += algorithm;
    }
  }
  return out;
}

}  // namespace bq::connection_backend
