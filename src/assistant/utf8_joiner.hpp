#pragma once
// Answer text that comes in pieces cut anywhere, even inside a character (an endpoint's tokenizer may
// split one between two deltas): each piece is decoded as far as its bytes are complete, and the start
// of a character cut at its end waits for the next piece. Whatever is not UTF-8 becomes U+FFFD, one for
// each maximal broken subpart, and the text goes on.
#include <string>
#include <string_view>

namespace bq::assistant {

class Utf8Joiner {
public:
  // The valid UTF-8 text that `bytes` completes.
  std::string take(std::string_view bytes);
  // The text ended: a character left unfinished becomes U+FFFD; empty when none was.
  std::string finish();

private:
  std::string tail_;  // the start of a character cut by the end of the last piece (at most 3 bytes)
};

}  // namespace bq::assistant
