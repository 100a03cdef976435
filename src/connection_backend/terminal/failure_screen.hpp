#pragma once
// What a built-in pane's screen shows of a failure, at its start or later: "[Builtin SSH] " and the
// message, then on a line of its own the cause (for a changed host key, the whole explanation), so the
// pane says why and the cause can be copied as one line. Both are shown as words (base::shown_words):
// what a server put in them never reaches the terminal as controls.
#include <string>

#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

[[nodiscard]] std::string failure_screen(const SshError& error);

}  // namespace bq::connection_backend
