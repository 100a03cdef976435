#pragma once
// What other areas use of the built-in SSH client: the route to a host and the connection it yields,
// the per-hop pieces that the terminal's own hops reuse (TCP, client config, host-key check, public
// key login), commands on a connection, the settings a connection reads, private keys and their public
// forms, and the agent client with its wire format.
#include "connection_backend/builtin/agent_client.hpp"
#include "connection_backend/builtin/agent_frame_reader.hpp"
#include "connection_backend/builtin/agent_identity_requests.hpp"
#include "connection_backend/builtin/agent_sign.hpp"
#include "connection_backend/builtin/builtin_connection.hpp"
#include "connection_backend/builtin/builtin_ssh_settings.hpp"
#include "connection_backend/builtin/channel_open_failure.hpp"
#include "connection_backend/builtin/client_config.hpp"
#include "connection_backend/builtin/command_end.hpp"
#include "connection_backend/builtin/connection_loss.hpp"
#include "connection_backend/builtin/connect_route.hpp"
#include "connection_backend/builtin/host_key_check.hpp"
#include "connection_backend/builtin/in_process_channel.hpp"
#include "connection_backend/builtin/key_material.hpp"
#include "connection_backend/builtin/private_key.hpp"
#include "connection_backend/builtin/public_key_auth.hpp"
#include "connection_backend/builtin/remote_command.hpp"
#include "connection_backend/builtin/ssh_wire.hpp"
#include "connection_backend/builtin/tcp_connect.hpp"
