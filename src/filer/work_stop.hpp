#pragma once
// The stop of a delete's or a paste's work: the pane's cancel flag, registered while the command
// runs, so `cancel_transfer` and the pane's close end it as they end a transfer. The pane id is the
// one the call names, on every route (a local pane's commands name it for this alone). A command
// without a pane id (or without the application's state) runs to its end.
#include <optional>
#include <string>
#include <string_view>

#include "connection_backend/sftp/api.hpp"
#include "filer/pane_route.hpp"
#include "filer/runners.hpp"

namespace bq::filer {

class WorkStop {
public:
  WorkStop(const PaneTarget& target, lib::CallContext* ctx);
  Work work() const { return {scope_ ? &scope_->flag() : nullptr}; }
  bool stopped() const { return scope_ && scope_->flag().load(); }

private:
  std::optional<sftp::CancelFlagScope> scope_;
};

// "Delete cancelled", "Copy cancelled", "Move cancelled": what a stopped command answers.
std::string cancelled_text(std::string_view what);

}  // namespace bq::filer
