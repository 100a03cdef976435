#pragma once
// The stop of a delete's or a paste's work: the pane's cancel flag, registered while the command
// runs, so `cancel_transfer` and the pane's close end it as they end a transfer. The pane id is the
// one the call names, on every route (a local pane's commands name it for this alone). A command
// without a pane id (or without the application's state) runs to its end.
#include <expected>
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

// "Delete cancelled", "Copy cancelled", "Move cancelled", "Transfer cancelled": what a stopped
// command answers.
std::string cancelled_text(std::string_view what);

// A file-pane command that names its pane runs, from its first step to its answer, as that pane's
// work (an sftp::PaneWorkScope on the command's thread): `cancel_transfer` of the pane finds it, and
// that cancel or the pane's close ends every child it starts (the runners take pane_stop()) and
// every SFTP request it waits for. A command that failed once stopped answers its cancel sentence,
// whatever its last step made of the stop: "Transfer cancelled" unless it has its own. Without a
// pane id or the application's state the command runs to its end.
//
// A route's SFTP step (a listing, a remote copy) is that pane's work too, by its pane id, whoever
// calls it.
class PaneWork {
public:
  PaneWork(const PaneTarget& target, lib::CallContext* ctx);
  PaneWork(std::uint32_t pane_id, lib::CallContext* ctx);
  bool stopped() const { return scope_ && scope_->stopped(); }
  template <class T>
  std::expected<T, std::string> answer(std::expected<T, std::string> result, std::string_view what = "Transfer") const {
    if (!result && stopped()) return std::unexpected(cancelled_text(what));
    return result;
  }

private:
  std::optional<sftp::PaneWorkScope> scope_;
};

}  // namespace bq::filer
