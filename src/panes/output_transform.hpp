#pragma once
// Where a local pane's raw output becomes what its view is sent: the output transformer (the user's
// replace rules, cursor re-mapping, erase-display turned into a flag), fed one read at a time.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "terminal_transform/api.hpp"

namespace bq::settings {
class SettingsState;
}

namespace bq::panes {

// One piece of output for the view. `clear_screen`: the display is erased before `data` is written.
struct OutputPiece {
  std::string data;
  bool clear_screen = false;
  bool has_visible_content = false;
};

using PaneSizeCell = terminal_transform::PaneSizeCell;

class OutputTransform {
public:
  // The rules are those of `settings` when the pane starts (the defaults without settings).
  OutputTransform(const settings::SettingsState* settings, std::shared_ptr<const PaneSizeCell> size);
  // One raw chunk in; the pieces to send, in order (an unfinished sequence is held for the next).
  std::vector<OutputPiece> feed(std::string_view raw);

private:
  terminal_transform::OutputTransformer transformer_;
};

}  // namespace bq::panes
