#pragma once
// What app/ uses of the assistant area: its command rows and the requests in flight, which it creates.
#include "assistant/active_requests.hpp"
#include "assistant/commands.hpp"
