#include "transfer/child_failure.hpp"

#include <fmt/format.h>

#include "base/messages.hpp"
#include "base/utf8.hpp"
#include "panes/api.hpp"

namespace bq::transfer {

std::string child_failure_text(const platform::RunResult& result, std::chrono::milliseconds limit, std::string_view program) {
  std::string text = base::decode_lossy(result.err);
  if (text.find_first_not_of(" \t\r\n") != std::string::npos) return text;
  if (result.timed_out) {
    return fmt::format("no answer within {} seconds", std::chrono::duration_cast<std::chrono::seconds>(limit).count());
  }
  // A host that turns commands away (a nologin shell, a menu in place of a shell) says why on
  // standard output.
  if (auto said = panes::last_output_lines(result.out); !said.empty()) return said;
  if (result.status.signal == 0 && result.status.code == kCommandNotFound && !program.empty()) {
    return base::text(base::Msg::RemoteProgramMissing, program);
  }
  return base::text(base::Msg::RemoteCommandSilent, platform::describe(result.status));
}

}  // namespace bq::transfer
