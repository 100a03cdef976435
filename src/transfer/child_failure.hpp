#pragma once
// The reason a failed child gives, for the sentences of the OpenSSH and shell routes: its standard
// error, decoded and not trimmed. A child silent there is described instead, so no sentence ends at
// its colon: killed at its limit; else the last lines it wrote on standard output (at most four,
// each cut at 200 characters, without escape sequences or control characters), where a host that
// refuses commands says why; else the server without `program` (a shell's 127), or how it ended.
#include <chrono>
#include <string>
#include <string_view>

#include "platform/spawn.hpp"

namespace bq::transfer {

// The shell's exit status for a command it could not find.
inline constexpr int kCommandNotFound = 127;

std::string child_failure_text(const platform::RunResult& result, std::chrono::milliseconds limit,
                               std::string_view program = {});

}  // namespace bq::transfer
