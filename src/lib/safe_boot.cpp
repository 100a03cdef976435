/*
 * Holds one process-wide atomic flag, false until set, readable from any thread without a lock.
 */
#include "lib/safe_boot.hpp"

#include <atomic>

namespace bq::lib {
namespace {
std::atomic<bool> g_safe_boot{false};
}
void set_safe_boot_flag(bool on) { g_safe_boot.store(on); }
bool safe_boot_flag() { return g_safe_boot.load(); }
}  // namespace bq::lib
