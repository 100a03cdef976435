#pragma once
// One route to a pane's files, with one implementation for each kind of route: this machine, the
// WSL-style shell, SSH commands (scp), the external SFTP connection and the built-in SFTP session.
// A transfer command chooses its route once (choose_route) and opens it here; what differs between
// the routes is inside them, never in the commands.
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "transfer/route_choice.hpp"
#include "transfer/transfer_run.hpp"

namespace bq::transfer {

class FileRoute {
public:
  virtual ~FileRoute() = default;

  // Every selected remote entry into `save_to_dir`, at its place below `base_path`; all targets are
  // checked before anything is written. An entry whose name cannot be local is left out and named.
  [[nodiscard]] virtual std::expected<void, std::string> download_items(const std::vector<std::string>& paths,
                                                                        const std::string& save_to_dir,
                                                                        const std::string& base_path) = 0;
  // One remote file to the full local path `save_to`.
  [[nodiscard]] virtual std::expected<void, std::string> download_file(const std::string& remote,
                                                                       const std::string& save_to) = 0;
  // Every local file or folder into `remote_dir` under its own name; folders merge into folders.
  [[nodiscard]] virtual std::expected<void, std::string> upload_items(const std::vector<std::string>& locals,
                                                                      const std::string& remote_dir) = 0;
  // One local file to the full target path `remote`.
  [[nodiscard]] virtual std::expected<void, std::string> upload_file(const std::string& local,
                                                                     const std::string& remote) = 0;
};

// The route of the command's pane, chosen from the pane and the settings. What earlier transfers left
// on the host when their connection died goes first, over the route this command takes.
[[nodiscard]] std::expected<std::unique_ptr<FileRoute>, std::string> open_file_route(TransferRun& run);

}  // namespace bq::transfer
