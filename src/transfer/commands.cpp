#include "transfer/commands.hpp"

#include "connection_backend/sftp/builtin_sftp.hpp"
#include "transfer/api.hpp"
#include "transfer/cancel_transfer.hpp"

namespace bq::transfer {

// cancel_transfer has its body; rows without one answer "not available yet: <name>" after their arguments are read.
void register_commands(lib::CommandTable& t) {
  using A = lib::ArgType;
  using lib::Mode;
  t.add({"filer_download_file", Mode::Async, routed_args({{"remotePath", A::Text}, {"saveTo", A::Text}}), kRemoteStates});
  t.add({"filer_download_items", Mode::Async,
         routed_args({{"remotePaths", A::TextList}, {"saveToDir", A::Text}, {"basePath", A::Text}}), kRemoteStates});
  t.add({"filer_upload_file", Mode::Async, routed_args({{"localPath", A::Text}, {"remotePath", A::Text}}), kRemoteStates});
  t.add({"filer_upload_items", Mode::Async, routed_args({{"localPaths", A::TextList}, {"remoteDir", A::Text}}), kRemoteStates});
  t.add({"cancel_transfer", Mode::Async, {{"paneId", A::U32}}, {"builtinSftp"},
         [](const lib::Args& a, lib::CallContext& c) {
           return lib::from(cancel_transfer(a.u32("paneId"), c.state<connection_backend::BuiltinSftp>().cancel_flags));
         }});
}

}  // namespace bq::transfer
