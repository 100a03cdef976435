#pragma once
// Why a server refused to open a channel, in the words of the protocol's reason codes, from the text
// libssh gives a failed open ("Channel opening failure: channel 43 error (1) open failed"): the
// channel number means nothing to a user, the code's name does.
#include <string>
#include <string_view>

namespace bq::connection_backend {

// "administratively prohibited (open failed)", "connect failed (Connection refused)", …; a text that is
// not a refused open comes back as it is.
std::string channel_open_failure_reason(std::string_view libssh_text);

}  // namespace bq::connection_backend
