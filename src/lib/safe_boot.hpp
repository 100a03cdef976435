#pragma once
// The process-wide safe-boot flag: set once by the start-up hook, read by is_safe_boot_mode.
namespace bq::lib {
void set_safe_boot_flag(bool on);
bool safe_boot_flag();
}  // namespace bq::lib
