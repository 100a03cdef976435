#pragma once
// The transformer's output for one read: usually one chunk, split where the display was erased, so
// that each erase lands exactly between the bytes before and after it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bq::terminal_transform {

struct TransformedChunk {
  std::string data;  // raw bytes
  // The display is erased before `data` is written (the front end keeps the old screen in its
  // scrollback); the cursor stays where it was.
  bool clear_screen = false;
  // `data` prints at least one character (not only control bytes and escape sequences).
  bool has_visible_content = false;
};

// Builds the chunks. Bytes passed on unchanged are views of the input being read: consecutive ones
// are joined and copied at once, so they must stay valid until `finish` (or the next `append`).
class ChunkWriter {
public:
  void start(std::vector<TransformedChunk>& out, std::size_t capacity);
  void pass(std::string_view input_bytes);
  void pass_text(std::string_view input_bytes);  // printed characters: marks the chunk visible
  void append(std::string_view bytes);           // bytes of its own, copied now
  void append_text(std::string_view bytes);
  void clear_screen();
  void finish();

private:
  TransformedChunk& current();
  void flush();
  std::vector<TransformedChunk>* out_ = nullptr;
  std::size_t capacity_ = 0;
  bool open_ = false;
  std::string_view deferred_;
};

}  // namespace bq::terminal_transform
