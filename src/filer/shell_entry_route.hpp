#pragma once
// The routes that reach a pane's entries through a shell: the WSL-style shell of this machine and SSH
// commands to a host. One command line per step, each operand one word of the route's quoting.
#include <string>
#include <utility>

#include "filer/entry_route.hpp"
#include "filer/shell_route.hpp"

namespace bq::filer {

class ShellEntryRoute : public EntryRoute {
public:
  Result make_dir(const std::string& path, const std::string& name) override;
  Result remove(const std::string& path, const WorkStop& stop) override;
  Result rename(const std::string& path, const std::string& old_name, const std::string& new_name) override;
  Result chmod(const std::string& path, const std::optional<std::string>& mode,
               const std::optional<std::string>& owner) override;
  std::expected<std::vector<bool>, std::string> exist(const std::vector<ExistenceTest>& tests) override;
  Result paste(Paste kind, const std::vector<PasteEntry>& plan, const std::string& dest, const WorkStop& stop) override;

protected:
  explicit ShellEntryRoute(ShellRoute shell) : shell_(std::move(shell)) {}
  // Whether this route's shell may run the step at all; every step asks first.
  virtual Result ready() { return {}; }
  ShellRoute shell_;
};

// The SSH command route; the external SFTP route takes its steps for what its connection does not do.
class SshEntryRoute : public ShellEntryRoute {
public:
  SshEntryRoute(const Route& route, lib::CallContext* ctx) : ShellEntryRoute(ShellRoute::ssh(route.host)), route_(route), ctx_(ctx) {}
  std::expected<DirListing, std::string> list(const std::string& path) override;
  Result touch(const std::string& path, const std::string& name) override;
  Stamp stamp(const std::string& path) override;
  Result fetch(const std::string& remote, const std::filesystem::path& partial) override;

protected:
  // Refuses an account that runs no shell commands, and on a pane listed over SFTP a server whose
  // SFTP paths are not its shell's; learnt once per pane and host.
  Result ready() override;
  Route route_;
  lib::CallContext* ctx_;
};

}  // namespace bq::filer
