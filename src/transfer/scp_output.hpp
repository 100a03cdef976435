#pragma once
// What scp prints on its terminal, turned into the progress line the page shows: each read is decoded
// as UTF-8 and cleaned of control sequences. A character cut off at the end of a read waits for the
// next one, so a non-ASCII file name is never shown as replacement characters.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace bq::transfer {

class ScpOutputDecoder {
public:
  // The text of `bytes` after the previous read's unfinished character, cleaned; an unfinished
  // character at its own end is kept for the next call. Other invalid bytes become U+FFFD.
  std::string feed(std::string_view bytes);

private:
  std::string tail_;  // at most three bytes: the start of a character
};

// The latest cleaned chunk, shared by the output reader (writer) and the runner (reader). The end of
// the output is kept too, whichever reads it came in, and scp's own complaints ("scp: …" lines) apart
// from it: they say what went wrong when scp fails, though scp goes on with the other files of a tree
// and its progress lines follow them.
class ScpOutputText {
public:
  static constexpr std::size_t kKeptTail = 2048;  // bytes of cleaned output; scp's complaints are short
  static constexpr std::size_t kLastLines = 2;    // "scp: <what failed>" and "scp: failed to ..."

  void replace(std::string text);
  std::string current() const;
  // scp's last complaints, or without any the last non-blank lines of the output; trimmed, each
  // still a line (joined by LF).
  std::string last_words() const;

private:
  void note_complaints(std::string_view text);

  mutable std::mutex mutex_;  // guards every text; held only to copy or change them
  std::string current_;
  std::string tail_;
  std::string line_;                     // the output's unfinished last line
  std::vector<std::string> complaints_;  // at most kLastLines, the latest last
};

}  // namespace bq::transfer
