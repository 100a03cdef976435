#pragma once
// Why a server refused to open a channel, in the words of the protocol's reason codes, from the text
// libssh gives a failed open ("Channel opening failure: channel 43 error (1) open failed"): the
// channel number means nothing to a user, the code's name does.
#include <optional>
#include <string>
#include <string_view>

namespace bq::connection_backend {

// "administratively prohibited (open failed)", "connect failed (Connection refused)", …, found anywhere
// in the text; none when the text names no refused open.
std::optional<std::string> refused_open_reason(std::string_view libssh_text);

// refused_open_reason, or the text as it is when it is not a refused open.
std::string channel_open_failure_reason(std::string_view libssh_text);

}  // namespace bq::connection_backend
