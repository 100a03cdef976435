#pragma once
#include "lib/dispatcher.hpp"

namespace bq::app {

struct StartOptions {
  bool safe_boot_requested = false;  // --safe-boot, or the keys held at start
};

// The start-up hook: creates and registers the seven shared states, in order, before any call.
void setup_app(lib::AppContext& context, const StartOptions& options);

}  // namespace bq::app
