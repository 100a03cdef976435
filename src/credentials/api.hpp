#pragma once
// What app/ uses of the credentials area: its command rows.
#include "credentials/commands.hpp"
