#pragma once
// One supported pair of terminal and file-transfer backends, as connection_backend_capabilities lists it.
#include <span>
#include <string_view>

#include "json/record.hpp"
#include "settings/api.hpp"

namespace bq::connection_backend {

enum class FileTransferBackendKind { Scp, SystemSftp, Builtin };
std::span<const std::string_view> enum_words(FileTransferBackendKind);

struct BackendCapability {
  settings::TerminalBackend terminal = settings::TerminalBackend::SystemOpenSsh;
  FileTransferBackendKind file_transfer = FileTransferBackendKind::Scp;
  bool available = false;
  bool supports_proxy_jump = false;
  bool supports_agent_forwarding = false;
  bool supports_port_forwarding = false;
};
const json::RecordSpec<BackendCapability>& record_spec(const BackendCapability*);

// What connection_backend_capabilities answers: every pair that can be chosen, always the same three.
std::span<const BackendCapability> backend_capabilities();

}  // namespace bq::connection_backend
