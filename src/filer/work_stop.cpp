/*
 * Ties a command to the cancel flags in the application's state, under its pane id. Without an id
 * or a context the scope stays empty, so stopped() stays false.
 */
#include "filer/work_stop.hpp"

#include <fmt/format.h>

namespace bq::filer {

WorkStop::WorkStop(const PaneTarget& target, lib::CallContext* ctx) {
  if (target.pane_id && ctx != nullptr) scope_.emplace(ctx->state<connection_backend::BuiltinSftp>().cancel_flags, *target.pane_id);
}

PaneWork::PaneWork(std::uint32_t pane_id, lib::CallContext* ctx) {
  if (ctx != nullptr) scope_.emplace(ctx->state<connection_backend::BuiltinSftp>().cancel_flags, pane_id);
}

// The 0 is never registered: without a pane id the context passed on is null.
PaneWork::PaneWork(const PaneTarget& target, lib::CallContext* ctx)
    : PaneWork(target.pane_id.value_or(0), target.pane_id ? ctx : nullptr) {}

std::string cancelled_text(std::string_view what) { return fmt::format("{} cancelled", what); }

}  // namespace bq::filer
