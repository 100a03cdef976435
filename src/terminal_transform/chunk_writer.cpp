/*
 * Collects one read's output into chunks and delays copying of unchanged input, so that
 * neighbouring pieces are copied together. Calls run from start through any mix of writes to
 * finish, which drops the pointer to the caller's vector. Each write that cannot extend the
 * waiting view flushes it first, which keeps the bytes in order.
 */
#include "terminal_transform/chunk_writer.hpp"

namespace bq::terminal_transform {

void ChunkWriter::start(std::vector<TransformedChunk>& out, std::size_t capacity) {
  out_ = &out;
  capacity_ = capacity;
  open_ = false;
  deferred_ = {};
}

TransformedChunk& ChunkWriter::current() {
  if (!open_) {
    out_->emplace_back();
    out_->back().data.reserve(capacity_);
    open_ = true;
  }
  return out_->back();
}

void ChunkWriter::flush() {
  if (deferred_.empty()) return;
  current().data.append(deferred_);
  deferred_ = {};
}

void ChunkWriter::pass(std::string_view input_bytes) {
  if (input_bytes.empty()) return;
  // Compares addresses, not contents: only a piece that begins where the waiting one ends in the
  // same buffer can join it.
  if (!deferred_.empty() && deferred_.data() + deferred_.size() == input_bytes.data()) {
    deferred_ = std::string_view(deferred_.data(), deferred_.size() + input_bytes.size());
    return;
  }
  flush();
  current();
  deferred_ = input_bytes;
}

void ChunkWriter::pass_text(std::string_view input_bytes) {
  if (input_bytes.empty()) return;
  pass(input_bytes);
  current().has_visible_content = true;
}

void ChunkWriter::append(std::string_view bytes) {
  if (bytes.empty()) return;
  flush();
  current().data.append(bytes);
}

void ChunkWriter::append_text(std::string_view bytes) {
  if (bytes.empty()) return;
  append(bytes);
  current().has_visible_content = true;
}

void ChunkWriter::clear_screen() {
  flush();
  if (open_ && !out_->back().data.empty()) open_ = false;  // the erase comes after what was written
  current().clear_screen = true;
}

void ChunkWriter::finish() {
  flush();
  // A chunk without bytes is kept only if it carries an erase.
  if (open_ && out_->back().data.empty() && !out_->back().clear_screen) out_->pop_back();
  open_ = false;
  out_ = nullptr;
}

}  // namespace bq::terminal_transform
