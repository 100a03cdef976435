#pragma once
// The login methods the built-in client implements, as the hop's options and PreferredAuthentications
// allow and order them, and as the server's list of methods that can continue names them.
#include <string>
#include <string_view>
#include <vector>

#include "connection_backend/ssh_config/api.hpp"

namespace bq::connection_backend {

enum class AuthMethod { Publickey, KeyboardInteractive, Password };

struct AuthMethodGate {
  bool publickey = false;
  bool password = false;
  bool keyboard_interactive = false;
};
// PubkeyAuthentication etc. on and the method named in PreferredAuthentications (ASCII case folded,
// exact length). The order of that list is the order the methods are tried in (builtin_authenticate).
AuthMethodGate auth_method_gate(const ResolvedSshHost& hop);

// ASCII case folded, exact length.
bool same_method(std::string_view entry, std::string_view method);
// The hop's PreferredAuthentications names `method`.
bool listed(const ResolvedSshHost& hop, std::string_view method);
std::string_view method_name(AuthMethod m);
// The method's bit in libssh's set of methods.
int method_bit(AuthMethod m);
// The methods of the hop's PreferredAuthentications that we implement and its gates allow, in its
// order, each once.
std::vector<AuthMethod> preferred_methods(const ResolvedSshHost& hop, const AuthMethodGate& gate);
// The server's list of methods that can continue, as the libssh bit set, in the words ssh prints.
std::string server_method_list(int methods);

}  // namespace bq::connection_backend
