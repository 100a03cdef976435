#pragma once
// The per-pane output transformer: rewrites a terminal pane's output with the user's replace rules
// before it reaches the front end, keeping the program's cursor movements right around replaced
// text, and turns an erase of the whole display into a flag so that the front end can keep the old
// screen in its scrollback. Push-style: bytes in, chunks out; no threads, no I/O, no locks held.
//
//   auto transformer = OutputTransformer(settings_cell, size_cell);
//   for (const auto& chunk : transformer.feed(bytes)) emit_pty_output(pane, chunk);
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "terminal_transform/chunk_writer.hpp"
#include "terminal_transform/pane_size.hpp"
#include "terminal_transform/rule_set.hpp"
#include "terminal_transform/screen_tracker.hpp"
#include "terminal_transform/sequence_scanner.hpp"

namespace bq::terminal_transform {

class OutputTransformer {
public:
  // Both cells are read at every feed: a settings change or a resize applies from the next chunk.
  OutputTransformer(std::shared_ptr<const TransformSettingsCell> settings, std::shared_ptr<const PaneSizeCell> size);

  // Transforms one read of raw output. An unfinished escape sequence or character at its end is held
  // back and completed by the next feed. The result holds one chunk per part of the output that
  // follows an erase of the display (usually one chunk, none when there is nothing to send), each to
  // be sent as one `pty-output` event in order.
  std::vector<TransformedChunk> feed(std::string_view input);
  std::vector<TransformedChunk> feed(std::span<const std::byte> input) {
    return feed(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
  }

  // Bytes held back for the next feed (never more than SequenceScanner::kMaxHeldBytes).
  std::size_t held_bytes() const { return scanner_.held_bytes(); }
  const ScreenTracker& tracker() const { return tracker_; }

private:
  std::shared_ptr<const TransformSettingsCell> settings_;
  std::shared_ptr<const PaneSizeCell> size_;
  SequenceScanner scanner_;
  ScreenTracker tracker_;
  ChunkWriter writer_;
};

}  // namespace bq::terminal_transform
