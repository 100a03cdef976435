#pragma once
// The words the SSH code and its neighbours share: the error of the built-in SSH and SFTP code, and
// the wiped secrets that travel from a prompt to a connection.
#include "connection_backend/vocabulary/secret.hpp"
#include "connection_backend/vocabulary/ssh_error.hpp"
