#pragma once
namespace bq::platform {
// Flushes stdout and stderr and ends the process with `code` at once: no destructors, no joins.
[[noreturn]] void exit_now(int code);
// SIGPIPE ignored process-wide: a closed pipe is an error return, never a death.
void ignore_sigpipe();
// The soft limit on open descriptors raised to the hard limit: every pane, connection and file holds
// some, and the usual soft limit of 1024 is reached long before the machine's.
void raise_descriptor_limit();
}  // namespace bq::platform
