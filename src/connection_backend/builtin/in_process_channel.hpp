#pragma once
// A relayed channel of a connection moved off its socketpair: the worker hands the channel's bytes to
// the one user through an InProcessStream, which saves the worker a send, a kernel copy and a socket
// wake-up per block. For a channel nothing has been written to yet (an SFTP channel before INIT).
#include <memory>

#include "connection_backend/builtin/builtin_connection.hpp"
#include "connection_backend/builtin/in_process_stream.hpp"

namespace bq::connection_backend {

// The stream that carries the channel from now on, or null when the relay could not move (the
// socketpair then carries on as before). The socket's end in `stream` reads the end afterwards and
// is the caller's to close.
[[nodiscard]] std::shared_ptr<InProcessStream> carry_in_process(BuiltinConnection& connection, const ChannelStream& stream);

}  // namespace bq::connection_backend
