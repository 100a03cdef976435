#pragma once
// The five implementations of FileRoute, opened by open_file_route alone.
#include <expected>
#include <memory>
#include <string>

#include "transfer/file_route.hpp"

namespace bq::transfer {

std::unique_ptr<FileRoute> local_route(TransferRun& run);
std::unique_ptr<FileRoute> wsl_route(TransferRun& run);
// The remote routes: only for a chosen route, whose pane has a checked alias and a pane id.
std::unique_ptr<FileRoute> ssh_command_route(TransferRun& run);
std::unique_ptr<FileRoute> external_sftp_route(TransferRun& run);
std::unique_ptr<FileRoute> builtin_sftp_route(TransferRun& run);

}  // namespace bq::transfer
