/*
 * Ties each JSON key of a progress event to its struct member in one table, built on the first
 * call and shared afterwards; the pointer argument is never read.
 */
#include "transfer/records.hpp"

namespace bq::transfer {

const json::RecordSpec<TransferProgress>& record_spec(const TransferProgress*) {
  using json::field;
  using P = TransferProgress;
  static const json::RecordSpec<P> spec{
      "struct TransferProgress",
      {field<&P::pane_id>("pane_id"), field<&P::file_index>("file_index"), field<&P::total_files>("total_files"),
       field<&P::current_bytes>("current_bytes"), field<&P::total_bytes>("total_bytes"),
       field<&P::filename>("filename"), field<&P::progress_text>("progress_text")}};
  return spec;
}

}  // namespace bq::transfer
