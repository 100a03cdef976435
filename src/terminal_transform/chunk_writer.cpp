#include "terminal_transform/chunk_writer.hpp"

namespace bq::terminal_transform {

void ChunkWriter::start(std::vector<TransformedChunk>& out, std::size_t capacity) {
  out_ = &out;
  capacity_ = capacity;
  open_ = false;
}

TransformedChunk& ChunkWriter::current() {
  if (!open_) {
    out_->emplace_back();
    out_->back().data.reserve(capacity_);
    open_ = true;
  }
  return out_->back();
}

void ChunkWriter::append(std::string_view bytes) {
  if (bytes.empty()) return;
  current().data.append(bytes);
}

void ChunkWriter::append_text(std::string_view bytes) {
  if (bytes.empty()) return;
  append(bytes);
  current().has_visible_content = true;
}

void ChunkWriter::clear_screen() {
  if (open_ && !out_->back().data.empty()) open_ = false;  // the erase comes after what was written
  current().clear_screen = true;
}

void ChunkWriter::finish() {
  if (open_ && out_->back().data.empty() && !out_->back().clear_screen) out_->pop_back();
  open_ = false;
  out_ = nullptr;
}

}  // namespace bq::terminal_transform
