/*
 * Translates login methods between three forms: names in the hop's configuration, the enum, and
 * libssh's bit set. The gate combines each method's on/off option with its presence in the
 * preferred list; the ordered list of methods to try is then built from that gate and the same
 * preferred list. Names are compared without regard to ASCII case throughout.
 */
#include "connection_backend/builtin/auth_methods.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <libssh/libssh.h>

namespace bq::connection_backend {

bool same_method(std::string_view entry, std::string_view method) {
  // The lengths must be compared first, since std::equal reads as many characters of `method` as
  // `entry` has.
  return entry.size() == method.size() &&
         std::equal(entry.begin(), entry.end(), method.begin(), [](char a, char b) {
           // Folding by hand keeps the result independent of the process locale.
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(a) == lower(b);
         });
}

bool listed(const ResolvedSshHost& hop, std::string_view method) {
  return std::any_of(hop.preferred_authentications.begin(), hop.preferred_authentications.end(),
                     [&](const std::string& entry) { return same_method(entry, method); });
}

std::string_view method_name(AuthMethod m) {
  switch (m) {
    case AuthMethod::Publickey: return "publickey";
    case AuthMethod::KeyboardInteractive: return "keyboard-interactive";
    case AuthMethod::Password: return "password";
  }
  return "";
}

std::vector<AuthMethod> preferred_methods(const ResolvedSshHost& hop, const AuthMethodGate& gate) {
  std::vector<AuthMethod> out;
  for (const auto& entry : hop.preferred_authentications) {
    for (const AuthMethod m : {AuthMethod::Publickey, AuthMethod::KeyboardInteractive, AuthMethod::Password}) {
      const bool open = m == AuthMethod::Publickey ? gate.publickey
                        : m == AuthMethod::Password ? gate.password
                                                : gate.keyboard_interactive;
      // With all gates open, "password,gssapi-with-mic,PublicKey,password" gives Password, then
      // Publickey: the unknown name matches nothing and the repeat is already in the list. An
      // empty preference list gives no methods.
      if (open && same_method(entry, method_name(m)) && std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
    }
  }
  return out;
}

std::string server_method_list(int methods) {
  std::vector<std::string_view> names;
  // The output follows this table's order, not the server's: password and publickey bits together
  // give "publickey,password". Bits without a row are left out, and an empty set gives an empty
  // string.
  for (const auto& [bit, name] : {std::pair{SSH_AUTH_METHOD_PUBLICKEY, "publickey"},
                                  std::pair{SSH_AUTH_METHOD_GSSAPI_MIC, "gssapi-with-mic"},
                                  std::pair{SSH_AUTH_METHOD_HOSTBASED, "hostbased"},
                                  std::pair{SSH_AUTH_METHOD_INTERACTIVE, "keyboard-interactive"},
                                  std::pair{SSH_AUTH_METHOD_PASSWORD, "password"}}) {
    if ((methods & bit) != 0) names.push_back(name);
  }
  return fmt::format("{}", fmt::join(names, ","));
}

int method_bit(AuthMethod m) {
  switch (m) {
    case AuthMethod::Publickey: return SSH_AUTH_METHOD_PUBLICKEY;
    case AuthMethod::KeyboardInteractive: return SSH_AUTH_METHOD_INTERACTIVE;
    case AuthMethod::Password: return SSH_AUTH_METHOD_PASSWORD;
  }
  // Zero shares no bit with any set, so a value outside the enum never counts as allowed.
  return 0;
}

// Both conditions must hold: a method switched on but absent from the preferred list stays closed,
// and so does a listed one that is switched off.
AuthMethodGate auth_method_gate(const ResolvedSshHost& hop) {
  return AuthMethodGate{
      .publickey = hop.pubkey_authentication && listed(hop, "publickey"),
      .password = hop.password_authentication && listed(hop, "password"),
      .keyboard_interactive = hop.kbd_interactive_authentication && listed(hop, "keyboard-interactive"),
  };
}

}  // namespace bq::connection_backend
