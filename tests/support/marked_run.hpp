#pragma once
// Runs a command line in a shell pane, as typed, and gives what it printed between two markers.
#include <cstdint>
#include <string>

#include "support/bridge_client.hpp"

namespace bq::test {

std::string run_marked(BridgeClient& page, std::uint8_t pane_id, const std::string& command);

}  // namespace bq::test
