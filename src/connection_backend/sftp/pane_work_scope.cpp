/*
 * Tracks, per thread, the stop flag that requests should heed. Each guard saves the previous
 * pointer and puts it back, so guards must end in reverse order on their own thread.
 */
#include "connection_backend/sftp/pane_work_scope.hpp"

namespace bq::sftp {
namespace {

thread_local const std::atomic<bool>* t_stop = nullptr;

}  // namespace

PaneWorkScope::PaneWorkScope(TransferCancelFlags& flags, std::uint32_t pane_id) : flag_(flags, pane_id), outer_(t_stop) {
  t_stop = &flag_.flag();
}

// Restored in the body, before the member flag_ lets go of the flag that t_stop points to.
PaneWorkScope::~PaneWorkScope() { t_stop = outer_; }

const std::atomic<bool>* PaneWorkScope::current() noexcept { return t_stop; }

PaneWorkScope::Heed::Heed(const std::atomic<bool>* stop) noexcept : outer_(t_stop) {
  if (stop != nullptr) t_stop = stop;
}

PaneWorkScope::Heed::~Heed() { t_stop = outer_; }

PaneWorkScope::CleanUp::CleanUp() noexcept : outer_(t_stop) { t_stop = nullptr; }

PaneWorkScope::CleanUp::~CleanUp() { t_stop = outer_; }

}  // namespace bq::sftp
