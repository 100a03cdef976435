#pragma once
namespace bq::platform {
// Flushes stdout and stderr and ends the process with `code` at once: no destructors, no joins.
[[noreturn]] void exit_now(int code);
// SIGPIPE ignored process-wide: a closed pipe is an error return, never a death.
void ignore_sigpipe();
}  // namespace bq::platform
