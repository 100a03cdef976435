#pragma once
// Every sentence the backend words for a user, in English and in Japanese, chosen by the interface
// language in force when the sentence is made. The page tells errors apart by their kind, never by
// these texts. Arguments fill the braces in order; a form may name them by index ("{1}") where its
// word order differs.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/interface_language.hpp"

namespace bq::base {

enum class Msg : std::uint16_t {
  // The connection route and its hops.
  RouteStageFailed,
  BuiltinConnectFailed,
  ConnectionTimedOut,
  ConnectionRefused,
  HostNameNotFound,
  NetworkUnreachable,
  NoCommonAlgorithm,
  RouteEmpty,
  DirectTcpipFailed,
  SessionChannelFailed,
  ConnectionEnded,
  ConnectionInterrupted,
  CannotRequest,
  RemoteForwardFailed,
  RemoteForwardBadPort,
  // Host keys.
  HostKeyPromptFailed,
  HostKeyRejected,
  HostKeyCheckInterrupted,
  HostKeyChanged,
  HostKeyChangedExplained,
  HostKeyUnknown,
  KnownHostsCheckFailed,
  KnownHostsSaveFailed,
  HostKeyRevoked,
  HostCertificateUnverified,
  HostCertificateAsked,
  ChangedKeyAccepted,
  // Prompts and authentication.
  AuthInputEnded,
  HostKeyInputEnded,
  AuthPromptFailed,
  AuthInterrupted,
  AuthCancelled,
  KeyPassphrase,
  AgentKeyPassphrase,
  Password,
  WrongPassword,
  WrongKeyPassphrase,
  PasswordAuthFailed,
  KbdintStartFailed,
  KbdintAnswerFailed,
  AuthFailed,
  PermissionDenied,
  DirectTcpipRefused,
  RouteStageReason,
  NoMethodTried,
  PpkVersionUnsupported,
  KeyFileSkipped,
  LoginEndedByServer,
  LoginClosedByServer,
  AgentListFailed,
  AgentAuthFailed,
  PrivateKeyLoadFailed,
  PublicKeyAuthFailed,
  LocalAgentConnectFailed,
  LocalAgentTimedOut,
  RemoteCommandStartFailed,
  ExecChannelFailed,
  // Terminal sessions and forwarding.
  Socks5Unreadable,
  Socks5NotSocks5,
  Socks5AuthMethod,
  Socks5NotConnect,
  Socks5AddressType,
  Socks5BadHost,
  RemoteForwardAssigned,
  BadSessionTransition,
  NoAgentKeys,
  ForwardListensPublicly,
  LocalForwardFailed,
  DynamicForwardFailed,
  ForwardRequestRefused,
  ForwardRequestUnanswered,
  RemoteForwardWarning,
  RemoteForwardListenFailed,
  ForwardOpenWarning,
  AgentForwardingLocalAgent,
  ChannelIoFailed,
  SessionChannelStartFailed,
  AgentForwardingStartFailed,
  PtyStartFailed,
  PtyRefused,
  ShellStartFailed,
  SessionClosedByServer,
  ConnectionLostKeepalives,
  ConnectionLostKeepalive,
  ConnectionLostSilent,
  ConnectionLost,
  // Built-in SFTP.
  SftpChannelFailed,
  SftpSubsystemFailed,
  SftpConnectFailed,
  SftpServerWroteText,
  SftpStatusOk,
  SftpStatusEof,
  SftpNoSuchFile,
  SftpPermissionDenied,
  SftpFailure,
  SftpBadMessage,
  SftpNoConnection,
  SftpConnectionLost,
  SftpOpUnsupported,
  SftpTargetExists,
  SftpOtherFilesystem,
  SftpNoSpace,
  // Panes, listings and half-done edits.
  InputNotRead,
  EntriesUnreadable,
  ListingCutShort,
  UndoIncomplete,
  LeftMoved,
  LeftRewritten,
  // SSH config.
  ConfigUnsetVariable,
  ConfigBadVariable,
  InvalidOptionValue,
  InvalidSshPort,
  InvalidForwardAgent,
  HostPortMissingColon,
  HostPortBadPort,
  HostPortEmptyHost,
  InvalidForward,
  InvalidDynamicForward,
  InvalidProxyJump,
  UnsupportedOption,
  SocketForwardUnsupported,
  RemoteDynamicForwardUnsupported,
  InvalidTarget,
  ProxyJumpCycle,
  IncludeCycle,
  ConfigReadFailed,
  InvalidInclude,
  ConfigHasBom,
  ConfigLineNotUtf8,
  CanonicalHostNotFound,
  // Elsewhere.
  HomeDirUnknown,
  AliasNotFound,
  RepairRemoveMissingInclude,
  RepairAddInclude,
  HostScopedConfigFile,
  IncludeShadowsEdit,
  IncludeReadsTarget,
  ScopedFolderMove,
  RepairMoveBackup,
  PathTokensBlockMove,
  PathFolderTokenBlocksMove,
  UnresolvedSessionHost,
  UnresolvedSessionFolder,
  TreeNoteNulByte,
  TreeNoteInnerReturn,
  PathTokensBlockDelete,
  FolderFileStillUsed,
  RepairRemoveBom,
  OutsideFileNamesMoved,
  RunPathUnclearMove,
  RunPathUnclearDelete,
  RunPathNameUnwritable,
  OutsideIncludeIntoFolder,
  ControlSocketStillUsed,
  IncludePatternLosesFolder,
  IncludePatternGainsFolder,
  IncludePatternReorders,
  EditChangesOtherHost,
  EditDropsOtherLine,
  EditAddsOtherLine,
  EditDropsHost,
  EditValueShadowed,
  EditHostNotRead,
  ConfigLineAt,
  ConfigLineIncludedAt,
  RemoteCommandExitStatus,
  RemoteCommandNoStatus,
  ExternalLoginFailed,
  // The OpenSSH file routes on accounts that give less than a shell.
  AccountSftpOnly,
  SftpPathsDiffer,
  CopyIncomplete,
  RemoteProgramMissing,
  RemoteCommandSilent,
  RemoteCommandNoEffect,
};

struct MessageTemplate {
  Msg id;
  int arguments;  // how many values each form takes
  std::string_view english;
  std::string_view japanese;
};

// Every template, in the order of Msg.
std::span<const MessageTemplate> message_templates();
std::string_view message_template(Msg id, Language language);

// The message in the interface language in force, with `args` filled in.
template <class... Args>
std::string text(Msg id, const Args&... args) {
  return fmt::format(fmt::runtime(message_template(id, interface_language())), args...);
}

}  // namespace bq::base
