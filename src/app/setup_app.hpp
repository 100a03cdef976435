#pragma once
#include "lib/dispatcher.hpp"
#include "settings/api.hpp"

namespace bq::app {

struct StartOptions {
  bool safe_boot = false;  // decided by check_safe_boot before anything stored is read
  settings::ApiKeyPrefetch* api_key = nullptr;  // the keyring read started with the program, if any
  bool sole_copy = false;  // this copy holds the single-instance lock: no other copy of ours runs here
};

// The start-up hook: creates and registers the seven shared states, in order, before any call.
void setup_app(lib::AppContext& context, const StartOptions& options);

}  // namespace bq::app
