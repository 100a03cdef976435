#pragma once
// Calls a test makes as the page would, over a BridgeClient, where only success is expected.
#include <string>

#include "support/bridge_client.hpp"

namespace bq::test {

// The call's value; throws std::runtime_error naming the command when it fails or goes unanswered.
Json call_ok(BridgeClient& page, const std::string& cmd, const Json& args = Json::object());
// The settings as load_settings gives them, with `changes` laid over them, saved.
void change_settings(BridgeClient& page, const Json& changes);

}  // namespace bq::test
