#pragma once
// The commands that change one entry of a file pane: make a folder or an empty file, delete, rename,
// change mode and owner. Each checks its operands, then takes the pane's route (EntryRoute) and
// answers nothing or an error text. The built-in SFTP route needs the call's context (its prompts
// reach the page through it).
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "filer/pane_route.hpp"

namespace bq::filer {

[[nodiscard]] std::expected<void, std::string> filer_mkdir(const PaneTarget& target, const std::string& path,
                                                           const std::string& name, const BackendReader& backend,
                                                           lib::CallContext* ctx = nullptr);
[[nodiscard]] std::expected<void, std::string> filer_touch(const PaneTarget& target, const std::string& path,
                                                           const std::string& name, const BackendReader& backend,
                                                           lib::CallContext* ctx = nullptr);
[[nodiscard]] std::expected<void, std::string> filer_delete(const PaneTarget& target, const std::string& path,
                                                            const BackendReader& backend,
                                                           lib::CallContext* ctx = nullptr);
[[nodiscard]] std::expected<void, std::string> filer_rename(const PaneTarget& target, const std::string& path,
                                                            const std::string& old_name, const std::string& new_name,
                                                            const BackendReader& backend,
                                                           lib::CallContext* ctx = nullptr);
// No mode (the page did not know the entry's): only the owner step, the bits left as they are.
[[nodiscard]] std::expected<void, std::string> filer_chmod(const PaneTarget& target, const std::string& path,
                                                           const std::optional<std::string>& mode,
                                                           const std::optional<std::string>& owner,
                                                           const BackendReader& backend,
                                                           lib::CallContext* ctx = nullptr);

}  // namespace bq::filer
