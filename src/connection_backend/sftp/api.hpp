#pragma once
// What other areas may call of the built-in SFTP sessions.
#include <cstdint>

namespace bq::sftp {

// Closes the pane's built-in SFTP session in the background (closing pane, shrinking or resetting
// the grid); the caller does not wait for it. A pane without a session changes nothing.
void close_builtin_sftp_session_task(std::uint32_t pane_id);

}  // namespace bq::sftp
