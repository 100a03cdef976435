/*
 * Runs lists of known host key types through prefer_known_host_key_types and compares the whole
 * reordered algorithm list, so a lost, repeated or misplaced name fails the case.
 */
#include <gtest/gtest.h>

#include <vector>

#include "connection_backend/builtin/host_key_preference.hpp"

namespace bq::connection_backend {
namespace {

TEST(HostKeyPreference, TheKnownTypesGoFirstEachGroupInItsOwnOrder) {
  // Three of these names are signatures of the one RSA key type, so a known ssh-rsa moves all
  // three forward together, while each ecdsa curve moves alone.
  const std::string ours = "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,rsa-sha2-512,rsa-sha2-256,ssh-rsa";
  struct Case { const char* name; std::vector<std::string> known; const char* order; };
  const Case cases[] = {
      {"nothing known", {}, "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,rsa-sha2-512,rsa-sha2-256,ssh-rsa"},
      {"RSA: every RSA signature", {"ssh-rsa"}, "rsa-sha2-512,rsa-sha2-256,ssh-rsa,ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384"},
      {"one curve only", {"ecdsa-sha2-nistp384"}, "ecdsa-sha2-nistp384,ssh-ed25519,ecdsa-sha2-nistp256,rsa-sha2-512,rsa-sha2-256,ssh-rsa"},
      {"two types, our order kept", {"ssh-rsa", "ssh-ed25519", "ssh-rsa"},
       "ssh-ed25519,rsa-sha2-512,rsa-sha2-256,ssh-rsa,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384"},
      {"a type we never ask for", {"ssh-dss"}, "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,rsa-sha2-512,rsa-sha2-256,ssh-rsa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<KnownHostKey> known;
    // Entries differ only in their type; one listed twice, as ssh-rsa is in the two-type case,
    // must not put its names in the result twice.
    for (const auto& type : c.known) known.push_back({type, "SHA256:x", "/k", 1});
    EXPECT_EQ(prefer_known_host_key_types(ours, known), c.order);
  }
}

}  // namespace
}  // namespace bq::connection_backend
