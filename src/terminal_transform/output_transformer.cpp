/*
 * Sends each read through the scanner, which drives the tracker, which writes to the chunk writer;
 * their state lasts between feeds.
 */
#include "terminal_transform/output_transformer.hpp"

#include <string_view>

namespace bq::terminal_transform {

// A null cell becomes a default one, so feed needs no null check.
OutputTransformer::OutputTransformer(std::shared_ptr<const TransformSettingsCell> settings,
                                     std::shared_ptr<const PaneSizeCell> size)
    : settings_(settings ? std::move(settings) : std::make_shared<const TransformSettingsCell>()),
      size_(size ? std::move(size) : std::make_shared<const PaneSizeCell>()),
      tracker_(size_->load()) {}

std::vector<TransformedChunk> OutputTransformer::feed(std::string_view input) {
  // Held for the whole scan, because the tracker stores only the snapshot's address.
  const auto settings = settings_->current();
  if (const PaneSize size = size_->load(); !(size == tracker_.size())) tracker_.resize(size);
  std::vector<TransformedChunk> out;
  writer_.start(out, input.size() + 16);
  tracker_.begin(*settings, writer_);
  scanner_.scan(input, tracker_);
  writer_.finish();
  return out;
}

}  // namespace bq::terminal_transform
