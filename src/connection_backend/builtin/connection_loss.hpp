#pragma once
// Why a connection went away under its user (a shell whose channel ended without the server ending
// it): the first hop of the chain, from the first jump host on, whose connection ended, said as the
// user reads it. A jump host that stops answering ends every hop behind it; its silence is the cause.
#include <string>

#include "connection_backend/builtin/builtin_connection.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

// {connection, "Connection lost: the server did not answer 2 keepalives"}, or "Connection lost: "
// and the hop's error. A hop that has not recorded its end yet has its worker take one more turn
// first; libssh's last error of the last hop says why when none has.
[[nodiscard]] SshError connection_loss(BuiltinConnection& connection);

// The message of one hop's end: how many keep-alives went unanswered (or how long the server was
// silent when none could be sent), or "Connection lost: " and the hop's error.
[[nodiscard]] std::string connection_loss_text(const HopEnd& end);

}  // namespace bq::connection_backend
