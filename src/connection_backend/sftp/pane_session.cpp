/*
 * Turns a pane's request into a session: resolves the host, finds the home directory, gathers both
 * with the request's events, broker, stop and agent setting, and hands them to
 * get_builtin_sftp_session. A failure in either of the first two steps returns its error before
 * the session store is touched.
 */
#include "connection_backend/builtin/api.hpp"
#include "connection_backend/sftp/api.hpp"
#include "connection_backend/sftp/builtin_sftp_open.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "platform/home.hpp"

namespace bq::sftp {

std::expected<std::shared_ptr<BuiltinSftpSession>, std::string> pane_builtin_sftp_session(BuiltinSftpSessions& sessions,
                                                                                        const PaneSftpRequest& request) {
  auto host = connection_backend::resolve_ssh_host(request.host);
  if (!host) return std::unexpected(std::move(host).error());
  auto home = platform::home_dir();
  if (!home) return std::unexpected(std::move(home).error());
  const BuiltinSftpOpen open{request.events,
                             request.broker,
                             *host,
                             *home / ".ssh" / "known_hosts",
                             request.pane_id,
                             connection_backend::read_builtin_ssh_settings(request.settings).builtin_agent,
                             request.stop};
  return get_builtin_sftp_session(sessions, open);
}

}  // namespace bq::sftp
