/*
 * Serves fixed tables about backend pairs: the words of one enum, the JSON field names of the
 * record, and the rows themselves, all in static storage so the returned views and references stay
 * valid.
 */
#include "connection_backend/terminal/backend_capability.hpp"

#include <array>

namespace bq::connection_backend {

namespace {
// Same order as the enumerators: FileTransferBackendKind::SystemSftp has value 1 and its word is
// at index 1. Reorder both together.
constexpr std::array<std::string_view, 3> kFileTransferWords{"scp", "system_sftp", "builtin"};
}

std::span<const std::string_view> enum_words(FileTransferBackendKind) { return kFileTransferWords; }

// The unnamed pointer is never read; its type alone picks this overload.
const json::RecordSpec<BackendCapability>& record_spec(const BackendCapability*) {
  using json::field;
  using P = BackendCapability;
  static const json::RecordSpec<P> spec{
      "struct BackendCapability",
      {field<&P::terminal>("terminal"), field<&P::file_transfer>("file_transfer"), field<&P::available>("available"),
       field<&P::supports_proxy_jump>("supports_proxy_jump"),
       field<&P::supports_agent_forwarding>("supports_agent_forwarding"),
       field<&P::supports_port_forwarding>("supports_port_forwarding")}};
  return spec;
}

std::span<const BackendCapability> backend_capabilities() {
  using settings::TerminalBackend;
  // The four flags follow the member order: available, proxy jump, agent forwarding, port
  // forwarding.
  static const std::array<BackendCapability, 3> kAll{{
      {TerminalBackend::SystemOpenSsh, FileTransferBackendKind::Scp, true, true, true, true},
      {TerminalBackend::SystemOpenSsh, FileTransferBackendKind::SystemSftp, true, true, true, true},
      {TerminalBackend::Builtin, FileTransferBackendKind::Builtin, true, true, true, true},
  }};
  return kAll;
}

}  // namespace bq::connection_backend
