#pragma once
// What other areas use of the SSH config code: the resolver and its record for the connection code,
// the key files the config names for the key dialogs, and the line, value, token and pattern readers
// that the ~/.ssh editors share with the resolver, so both read a file the same way.
#include "connection_backend/ssh_config/config_file_reader.hpp"
#include "connection_backend/ssh_config/config_identity_files.hpp"
#include "connection_backend/ssh_config/config_line.hpp"
#include "connection_backend/ssh_config/config_text.hpp"
#include "connection_backend/ssh_config/config_tokens.hpp"
#include "connection_backend/ssh_config/config_trace.hpp"
#include "connection_backend/ssh_config/host_pattern.hpp"
#include "connection_backend/ssh_config/option_values.hpp"
#include "connection_backend/ssh_config/resolve_ssh_host.hpp"
#include "connection_backend/ssh_config/resolved_ssh_host.hpp"
