#pragma once
// The main loop of a built-in terminal session: the pane's input and resizes to the shell channel,
// the shell's output (standard error merged) through the pane's output stage to the page. One thread,
// asleep in poll on the channel's socket and the pane queue's eventfd while nothing moves.
#include <expected>

#include "connection_backend/builtin/api.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

struct BuiltinTerminalTask;

// How the relay ended: the pane let the session go, or the channel's stream reached its end (the
// shell's end, or its connection's).
enum class ShellEnd { PaneLeft, ChannelEnded };

// Returns when the shell's channel ends or the pane lets the session go; fails when a window change
// cannot be sent.
[[nodiscard]] std::expected<ShellEnd, SshError> relay_shell(BuiltinTerminalTask& task, BuiltinConnection& connection,
                                                            ChannelStream& channel);

}  // namespace bq::connection_backend
