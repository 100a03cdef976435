#include "connection_backend/commands.hpp"

#include "connection_backend/prompt/records.hpp"
#include "connection_backend/prompt/respond_commands.hpp"
#include "lib/record_args.hpp"

namespace bq::connection_backend {

void register_commands(lib::CommandTable& t) {
  using lib::ArgType, lib::Mode, lib::record_reader;
  t.add({"respond_builtin_auth", Mode::Sync, {{"response", ArgType::Record, record_reader<AuthResponse>()}}, {"broker"}, respond_builtin_auth});
  t.add({"respond_builtin_host_key", Mode::Sync, {{"response", ArgType::Record, record_reader<HostKeyResponse>()}}, {"broker"}, respond_builtin_host_key});
}

}  // namespace bq::connection_backend
