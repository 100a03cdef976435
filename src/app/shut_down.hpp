#pragma once
// The end of the program, by quit_app or by SIGTERM. Nothing the program started may outlive it, and
// no half-written file may stay in the user's folders: every transfer is cancelled as a cancel of its
// pane would cancel it, every child's process group is ended, and the transfers are given a moment to
// remove their partial and staging files. The old file a download would have replaced stays whole.
// A remote partial file that needs a connection waits for the next connection to its host, as after a
// kill; an OpenSSH control master that ssh detached on purpose stays for its own persist time.
#include "lib/dispatcher.hpp"

namespace bq::app {

// Blocks for a few seconds at most. The caller runs it once, before the process exits.
void shut_down(lib::AppContext& context);

}  // namespace bq::app
