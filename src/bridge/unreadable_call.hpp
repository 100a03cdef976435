#pragma once
// A call that cannot be read still deserves an answer when its id can be: its caller would wait for
// it forever. JSON text the reader refuses (a lone UTF-16 surrogate escape, say, in an argument, a key
// or the command name) or a message without a command name is answered with an error under its id.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace bq::bridge {

struct UnreadableCall {
  Json id;          // an integer, as the page gave it
  std::string why;  // the error the caller is answered with
};

// For a page's message that is not a call: its integer "id" and why it cannot be run, when that id
// can be read; nullopt when it cannot (then there is no caller to answer). `refused`: why the tree
// reader refused the text, when the caller already knows.
std::optional<UnreadableCall> read_unreadable_call(std::string_view text,
                                                   std::optional<std::string> refused = std::nullopt);

// `text` with each lone UTF-16 surrogate escape in its strings (a \uD800 to \uDFFF that is not one
// half of a pair) replaced by \uFFFD, the same length; everything else unchanged.
std::string without_lone_surrogates(std::string_view text);

}  // namespace bq::bridge
