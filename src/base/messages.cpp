/*
 * Holds the wording of user messages as one constant table and hands it out by message number. A
 * call to text() asks message_template() for the form in the current language, and fmt then fills
 * its braces; message_templates() exposes the whole table instead. The lookup is a plain array
 * index, so it depends on row n belonging to the enumerator with value n. Two compile-time checks
 * hold the table to that rule, which is why a new message needs its enumerator and its row at the
 * same position in both lists. Nothing here changes at run time, so there is no setup call and no
 * order of calls.
 */
#include "base/messages.hpp"

#include <array>
#include <cstddef>
#include <stdexcept>

namespace bq::base {
namespace {

using enum Msg;

// One row per message: its id, how many values it takes, the English form, the Japanese form.
constexpr MessageTemplate kTemplates[] = {
    {RouteStageFailed, 4, "SSH route {}/{} ({}): {} failed", "SSH経路 {}/{} ({}) の{}に失敗しました"},
    {BuiltinConnectFailed, 0, "Builtin SSH connection failed", "Builtin SSH接続に失敗しました"},
    {ConnectionTimedOut, 0, "SSH connection timed out", "SSH接続がタイムアウトしました"},
    {ConnectionRefused, 2, "Connection refused by {}:{}", "{}:{} に接続を拒否されました"},
    {HostNameNotFound, 1, "Host name not found: {}", "ホスト名が見つかりません: {}"},
    {NetworkUnreachable, 2, "{}:{} cannot be reached", "{}:{} に到達できません"},
    {NoCommonAlgorithm, 3, "No common {} algorithm: the client offers {}; the server offers {}",
     "共通の{}アルゴリズムがありません: クライアント {} / サーバー {}"},
    {RouteEmpty, 0, "The Builtin SSH route is empty", "Builtin SSHの接続経路が空です"},
    {DirectTcpipFailed, 0, "Cannot open a direct-tcpip channel", "direct-tcpipチャネルを開始できません"},
    {SessionChannelFailed, 0, "Cannot open an SSH session channel", "SSHセッションチャネルを開始できません"},
    {ConnectionEnded, 0, "The SSH connection has already ended", "SSH接続は既に終了しています"},
    {ConnectionInterrupted, 0, "The SSH connection was interrupted", "SSH接続が中断されました"},
    {CannotRequest, 1, "Cannot request {}", "{}を要求できません"},
    {RemoteForwardFailed, 0, "Cannot start RemoteForward", "RemoteForwardを開始できません"},
    {RemoteForwardBadPort, 0, "The port the server assigned to RemoteForward is invalid", "RemoteForwardの割当ポートが不正です"},

    {HostKeyPromptFailed, 0, "Cannot show the host key question", "ホスト鍵確認を表示できません"},
    {HostKeyRejected, 0, "The SSH host key was rejected", "SSHホスト鍵が拒否されました"},
    {HostKeyCheckInterrupted, 0, "The SSH host key question was interrupted", "SSHホスト鍵確認が中断されました"},
    {HostKeyChanged, 0, "The SSH host key does not match the one in known_hosts", "SSHホスト鍵がknown_hostsの登録内容と一致しません"},
    {HostKeyChangedExplained, 6,
     "WARNING: the host key for {} has CHANGED. known_hosts has {} ({} line {}); the server now offers {}. "
     "If you trust the change, remove the old key: {}",
     "警告: {} のホスト鍵が変更されています。known_hostsの鍵は {} ({} の {} 行目)、サーバーが提示した鍵は {} です。"
     "変更を信頼する場合は古い鍵を削除してください: {}"},
    {HostKeyUnknown, 0, "The SSH host key is not in known_hosts", "SSHホスト鍵がknown_hostsに登録されていません"},
    {KnownHostsCheckFailed, 0, "Cannot check known_hosts", "known_hostsを確認できません"},
    {KnownHostsSaveFailed, 0, "Cannot save the host key to known_hosts", "known_hostsへホスト鍵を保存できません"},
    {HostKeyRevoked, 0, "The SSH host key is revoked in known_hosts", "SSHホスト鍵はknown_hostsで失効済みです"},
    {HostCertificateUnverified, 3,
     "known_hosts trusts a certificate authority for {} ({} line {}), but the built-in SSH client does not verify "
     "host certificates. Use the OpenSSH client (the terminal backend setting), or add the host's own key to known_hosts",
     "known_hostsには {} の認証局が登録されています ({} の {} 行目) が、Builtin SSHクライアントはホスト証明書を検証しません。"
     "OpenSSHクライアント (ターミナルバックエンドの設定) を使うか、ホスト自身の鍵をknown_hostsに登録してください"},
    {HostCertificateAsked, 1,
     "known_hosts trusts a certificate authority for {}, but the built-in SSH client does not verify host "
     "certificates: it asks about the host's own key instead",
     "known_hostsには {} の認証局が登録されていますが、Builtin SSHクライアントはホスト証明書を検証しないため、"
     "ホスト自身の鍵を確認します"},
    {ChangedKeyAccepted, 0,
     "Warning: the SSH host key does not match the one in known_hosts. StrictHostKeyChecking is no, so the connection "
     "goes on, but only public key authentication is used and no agent or port forwarding is done, to avoid a "
     "man-in-the-middle attack.",
     "警告: SSHホスト鍵がknown_hostsの登録内容と一致しません。StrictHostKeyChecking no のため接続を続けますが、"
     "中間者攻撃を避けるため公開鍵認証のみを使い、agent転送とポート転送は行いません。"},

    {AuthInputEnded, 0, "The authentication question has already ended", "認証入力は既に終了しています"},
    {HostKeyInputEnded, 0, "The host key question has already ended", "ホスト鍵確認は既に終了しています"},
    {AuthPromptFailed, 0, "Cannot show the authentication dialog", "認証画面を表示できません"},
    {AuthInterrupted, 0, "SSH authentication was interrupted", "SSH認証が中断されました"},
    {AuthCancelled, 0, "SSH authentication was cancelled", "SSH認証がキャンセルされました"},
    {KeyPassphrase, 1, "Passphrase for private key {}", "秘密鍵 {} のパスフレーズ"},
    {AgentKeyPassphrase, 1, "Passphrase for private key {} to add to the agent", "Agentへ追加する秘密鍵 {} のパスフレーズ"},
    {Password, 0, "SSH password", "SSHパスワード"},
    {WrongPassword, 2, "Wrong password, attempt {} of {}", "パスワードが違います ({1}回中{0}回目)"},
    {WrongKeyPassphrase, 3, "Wrong passphrase for private key {}, attempt {} of {}",
     "秘密鍵 {0} のパスフレーズが違います ({2}回中{1}回目)"},
    {PasswordAuthFailed, 0, "Password authentication failed", "パスワード認証に失敗しました"},
    {KbdintStartFailed, 0, "Cannot start keyboard-interactive authentication", "keyboard-interactive認証を開始できません"},
    {KbdintAnswerFailed, 0, "Cannot answer keyboard-interactive authentication", "keyboard-interactive認証に応答できません"},
    {AuthFailed, 0, "SSH authentication failed", "SSH認証に失敗しました"},
    {PermissionDenied, 2, "Permission denied ({}). Tried: {}", "Permission denied ({})。試した認証方式: {}"},
    {DirectTcpipRefused, 2, "The jump host {} refused to open the channel onward: {}",
     "踏み台ホスト {} が先へのチャネルを開くことを拒否しました: {}"},
    {RouteStageReason, 4, "SSH route {}/{} ({}): {}", "SSH経路 {}/{} ({}): {}"},
    {NoMethodTried, 0, "none", "なし"},
    {PpkVersionUnsupported, 2,
     "{} is a PuTTY key of format version {}, which is not supported: convert it with "
     "\"puttygen key.ppk -O private-openssh -o key\", or save it as PPK version 3",
     "{} はPuTTY鍵形式のバージョン {} で、対応していません。"
     "\"puttygen key.ppk -O private-openssh -o key\" で変換するか、PPKバージョン3で保存してください"},
    {KeyFileSkipped, 2, "Key file {} skipped: {}", "鍵ファイル {} をスキップしました: {}"},
    {LoginEndedByServer, 1, "The server ended the login: {}", "サーバーがログインを終了しました: {}"},
    {LoginClosedByServer, 0, "The server closed the connection during authentication", "認証中にサーバーが接続を閉じました"},
    {AgentListFailed, 0, "Cannot get the list of public keys from the SSH agent", "SSH agentから公開鍵一覧を取得できません"},
    {AgentAuthFailed, 0, "SSH agent authentication failed", "SSH agent認証に失敗しました"},
    {PrivateKeyLoadFailed, 0, "Cannot load the private key", "秘密鍵を読み込めません"},
    {PublicKeyAuthFailed, 0, "Public key authentication failed", "公開鍵認証に失敗しました"},
    {LocalAgentConnectFailed, 0, "Cannot connect to the local SSH agent", "ローカルSSH agentへ接続できません"},
    {LocalAgentTimedOut, 0, "The connection to the local SSH agent timed out", "ローカルSSH agentへの接続がタイムアウトしました"},
    {RemoteCommandStartFailed, 0, "Cannot start the remote command", "リモートコマンドを開始できません"},
    {ExecChannelFailed, 0, "Cannot open an SSH exec channel", "SSH exec channelを開始できません"},

    {Socks5Unreadable, 0, "Cannot read the SOCKS5 request", "SOCKS5要求を読み取れません"},
    {Socks5NotSocks5, 0, "The request is not SOCKS5", "SOCKS5以外の要求です"},
    {Socks5AuthMethod, 0, "No SOCKS5 authentication method offered is supported", "SOCKS5の認証方式に対応していません"},
    {Socks5NotConnect, 0, "The request is not a SOCKS5 CONNECT", "SOCKS5 CONNECT以外の要求です"},
    {Socks5AddressType, 0, "The SOCKS5 address type is not supported", "SOCKS5アドレス形式に対応していません"},
    {Socks5BadHost, 0, "The SOCKS5 host name is invalid", "SOCKS5ホスト名が不正です"},
    {RemoteForwardAssigned, 3, "RemoteForward {}:{}: the server assigned port {}", "RemoteForward {}:{} にサーバーがポート {} を割り当てました"},
    {BadSessionTransition, 2, "Invalid SSH session state change: {} -> {}", "不正なSSHセッション状態遷移です: {} -> {}"},
    {NoAgentKeys, 0, "No private key can be added to the Builtin Agent", "Builtin Agentへ登録できる秘密鍵がありません"},
    {ForwardListensPublicly, 3, "{} {}:{} listens on an address that other machines can reach",
     "{} {}:{} は他のマシンからも接続できるアドレスで待ち受けます"},
    {LocalForwardFailed, 0, "Cannot start LocalForward", "LocalForwardを開始できません"},
    {DynamicForwardFailed, 0, "Cannot start DynamicForward", "DynamicForwardを開始できません"},
    {ForwardRequestRefused, 0, "the server refused the request", "サーバーが要求を拒否しました"},
    {ForwardRequestUnanswered, 1, "the server did not answer within {} s", "サーバーが {} 秒以内に応答しませんでした"},
    {RemoteForwardWarning, 2, "Warning: remote port forwarding failed for listen port {}: {}",
     "警告: リモートポート転送に失敗しました (待ち受けポート {}): {}"},
    {RemoteForwardListenFailed, 1, "Remote port forwarding failed for listen port {}",
     "リモートポート転送に失敗しました (待ち受けポート {})"},
    {ForwardOpenWarning, 3, "Warning: {} could not open a connection to {}: {}", "警告: {} から {} への接続を開けませんでした: {}"},
    {AgentForwardingLocalAgent, 0, "Cannot connect to the local agent for SSH agent forwarding",
     "SSH agent forwarding用のローカルagentへ接続できません"},
    {ChannelIoFailed, 0, "SSH channel communication failed", "SSHチャネル通信に失敗しました"},
    {SessionChannelStartFailed, 0, "Cannot open the SSH session channel", "SSH session channelを開始できません"},
    {AgentForwardingStartFailed, 0, "Cannot start SSH agent forwarding", "SSH agent forwardingを開始できません"},
    {PtyStartFailed, 0, "Cannot start the SSH PTY", "SSH PTYを開始できません"},
    {PtyRefused, 0, "The server gave no terminal (PTY allocation refused): the shell runs without one",
     "サーバーが端末を割り当てませんでした (PTYの割り当てが拒否されました): シェルは端末なしで動きます"},
    {ShellStartFailed, 0, "Cannot start the SSH shell", "SSH shellを開始できません"},
    {SessionClosedByServer, 0, "The server closed the session before the shell started",
     "シェルの開始前にサーバーがセッションを閉じました"},
    {ConnectionLostKeepalives, 1, "Connection lost: the server did not answer {} keepalives",
     "接続が切れました: サーバーがキープアライブに{}回応答しませんでした"},
    {ConnectionLostKeepalive, 0, "Connection lost: the server did not answer a keepalive",
     "接続が切れました: サーバーがキープアライブに応答しませんでした"},
    {ConnectionLostSilent, 1, "Connection lost: the server sent nothing for {} s", "接続が切れました: サーバーから {} 秒間応答がありませんでした"},
    {ConnectionLost, 1, "Connection lost: {}", "接続が切れました: {}"},

    {SftpChannelFailed, 0, "Cannot open the SFTP channel", "SFTP channelを開始できません"},
    {SftpSubsystemFailed, 0, "Cannot start the SFTP subsystem", "SFTP subsystemを開始できません"},
    {SftpConnectFailed, 0, "SFTP connection failed", "SFTP接続に失敗しました"},
    {SftpServerWroteText, 1, "the server wrote text instead of answering SFTP: {}",
     "サーバーがSFTPで応答せずにテキストを書き出しました: {}"},
    {SftpStatusOk, 0, "Ok", "成功しました"},
    {SftpStatusEof, 0, "Eof", "ファイルの終わりです"},
    {SftpNoSuchFile, 0, "No such file", "ファイルがありません"},
    {SftpPermissionDenied, 0, "Permission denied", "アクセスが拒否されました"},
    {SftpFailure, 0, "Failure", "失敗しました"},
    {SftpBadMessage, 0, "Bad message", "不正なメッセージです"},
    {SftpNoConnection, 0, "No connection", "接続がありません"},
    {SftpConnectionLost, 0, "Connection lost", "接続が切れました"},
    {SftpOpUnsupported, 0, "Operation unsupported", "サポートされていない操作です"},
    {SftpTargetExists, 0, "File exists", "同じ名前の項目が既にあります"},
    {SftpOtherFilesystem, 0,
     "Refusing to move to another filesystem, where a move is a copy that can fail halfway: copy it, then delete it",
     "別のファイルシステムへの移動は途中で失敗しうるコピーになるため行いません。コピーしてから削除してください"},
    {SftpNoSpace, 0, "No space left on device", "ディスクの空き容量がありません"},
    {InputNotRead, 1, "The program is not reading its input; {} bytes were not sent",
     "プログラムが入力を読み取っていません。{} バイトは送信されませんでした"},
    {EntriesUnreadable, 2, "{} entries could not be read: {}", "{} 件の項目を読み取れませんでした: {}"},
    {ListingCutShort, 1, "The folder could not be read to the end: {}", "フォルダーを最後まで読み取れませんでした: {}"},
    {UndoIncomplete, 1, "Undoing the change failed too: {}", "変更の取り消しにも失敗しました: {}"},
    {LeftMoved, 2, "{} is left moved to {}", "{0} は {1} に移動したままです"},
    {LeftRewritten, 2, "{} keeps the new text (its earlier text is in {})", "{0} は書き換えたままです (元の内容は {1} にあります)"},

    {ConfigUnsetVariable, 1, "The environment variable {} in the SSH config is not set", "SSH configの環境変数 {} が設定されていません"},
    {ConfigBadVariable, 0, "An environment variable in the SSH config is written wrongly", "SSH configの環境変数の書き方が不正です"},
    {InvalidOptionValue, 1, "Invalid value of {}", "{}の値が不正です"},
    {InvalidSshPort, 0, "Invalid SSH port number", "SSHポート番号が不正です"},
    {InvalidForwardAgent, 0, "Invalid value of ForwardAgent", "ForwardAgentの値が不正です"},
    {HostPortMissingColon, 0, "Invalid host:port", "host:port指定が不正です"},
    {HostPortBadPort, 0, "Invalid port number", "ポート番号が不正です"},
    {HostPortEmptyHost, 0, "The host name is empty", "ホスト名が空です"},
    {InvalidForward, 0, "Invalid forwarding", "Forward指定が不正です"},
    {InvalidDynamicForward, 0, "Invalid DynamicForward", "DynamicForward指定が不正です"},
    {InvalidProxyJump, 0, "Invalid ProxyJump", "ProxyJumpの指定が不正です"},
    {UnsupportedOption, 1, "{} is not supported by the built-in SSH client; use the OpenSSH client for this host",
     "Builtin SSHでは現在 {} を利用できません。このホストにはOpenSSHクライアントを使ってください"},
    {SocketForwardUnsupported, 0,
     "Socket forwards are not supported by the built-in SSH client; use the OpenSSH client for this host",
     "Builtin SSHではソケットの転送を利用できません。このホストにはOpenSSHクライアントを使ってください"},
    {RemoteDynamicForwardUnsupported, 0,
     "A RemoteForward without a target (the server's port answered as a SOCKS proxy) is not supported by the "
     "built-in SSH client; use the OpenSSH client for this host",
     "Builtin SSHでは転送先のないRemoteForward (サーバー側のポートをSOCKSプロキシとして使う転送) を利用できません。"
     "このホストにはOpenSSHクライアントを使ってください"},
    {InvalidTarget, 0, "Invalid SSH destination, user name or port number", "SSH接続先、ユーザー名、またはポート番号が不正です"},
    {ProxyJumpCycle, 0, "The ProxyJump references form a cycle", "ProxyJumpの参照が循環しています"},
    {IncludeCycle, 0, "The SSH config Include files form a cycle", "SSH configのIncludeが循環しています"},
    {ConfigReadFailed, 0, "Cannot read the SSH config", "SSH configを読み込めません"},
    {InvalidInclude, 0, "Invalid SSH config Include", "SSH configのIncludeが不正です"},
    {ConfigHasBom, 0, "The SSH config starts with a BOM (byte order mark). Save it as UTF-8 without a BOM",
     "SSH configの先頭にBOM(バイトオーダーマーク)があります。BOMなしのUTF-8で保存してください"},
    {ConfigLineNotUtf8, 0, "This line of the SSH config is not valid UTF-8 text. Save the file as UTF-8",
     "SSH configのこの行は正しいUTF-8ではありません。ファイルをUTF-8で保存してください"},
    {CanonicalHostNotFound, 1, "Could not resolve host \"{}\" in any CanonicalDomains",
     "ホスト \"{}\" をCanonicalDomainsのどのドメインでも解決できません"},

    {HomeDirUnknown, 0, "Cannot find the home directory", "ホームディレクトリが取得できません"},
    {AliasNotFound, 1, "Alias '{}' not found", "エイリアス '{}' が見つかりません"},
    {RepairRemoveMissingInclude, 0, "Remove the missing Include", "存在しないIncludeを削除"},
    {RepairAddInclude, 1, "Add an Include to {}", "{}へIncludeを追加"},
    {HostScopedConfigFile, 2,
     "ssh reads {0} only for {1}, because its Include line stands inside that block: hosts put there "
     "would not be found under their own names. Move the Include line above the first Host line first",
     "{0}はIncludeの行が{1}のブロック内にあるため、sshはそのホストに対してしか読みません。ここに置いたホストは"
     "その名前では見つかりません。先にIncludeの行を最初のHostの行より上へ移してください"},
    {IncludeShadowsEdit, 3,
     "The new {0} of {1} would not take effect: ssh takes {0} from what the line \"{2}\" above it reads. "
     "Change it there, or put the {0} line above that Include line",
     "{1}の新しい{0}は効きません: sshは{0}を、その上の行「{2}」が読むファイルから取ります。"
     "そちらで変えるか、{0}の行をそのIncludeの行より上へ移してください"},
    {IncludeReadsTarget, 2,
     "The line \"{0}\" of this host reads {1}: written into that file, it would make ssh read the file inside "
     "itself, and ssh would then refuse every host. Remove the Include line from the host first",
     "このホストの行「{0}」は{1}を読みます。そのファイルに置くと、sshはそのファイルを自分自身の中で読むことになり、"
     "どのホストにも接続できなくなります。先にホストからIncludeの行を外してください"},
    {ScopedFolderMove, 2,
     "ssh reads this folder only for {1}, because the line \"{0}\" stands inside that block: under another "
     "parent it would be read for other hosts and no longer for {1}. Move the Include line above the first Host "
     "line first",
     "行「{0}」が{1}のブロック内にあるため、sshはこのフォルダーをそのホストに対してしか読みません。別の親へ移すと、"
     "ほかのホストに読まれ、{1}には読まれなくなります。先にIncludeの行を最初のHostの行より上へ移してください"},
    {RepairMoveBackup, 1, "Move it to {}, where no Include reads it", "Includeが読まない{}へ移動"},
    {PathTokensBlockMove, 3,
     "The line \"{0}\" of {1} may name a file inside {2}, but its %-tokens take a value only when ssh connects, "
     "so it cannot be pointed at the new place. Nothing was changed. Write that path without the tokens first",
     "{1}の行「{0}」は{2}の中のファイルを指すかもしれませんが、%トークンは接続時にしか値が決まらないため、新しい場所へ"
     "書き換えられません。何も変更していません。先にトークンを使わないパスに書き換えてください"},
    {PathFolderTokenBlocksMove, 3,
     "The line \"{0}\" of {1} names a file inside {2} through a %-token or ${{}} variable in its folder part, which "
     "may name another folder on another machine, so it cannot be pointed at the new place as written. Nothing "
     "was changed. Write that folder's name out in the path first",
     "{1}の行「{0}」はフォルダー部分の%トークンまたは${{}}変数で{2}の中のファイルを指しています。別のマシンでは別の"
     "フォルダーを指しうるため、書かれたとおりに新しい場所へ書き換えられません。何も変更していません。先にパスの中で"
     "フォルダー名をそのまま書いてください"},
    {UnresolvedSessionHost, 2,
     "Could not resolve a session item in config: no Host line of {1} lists the host \"{0}\", so the new order "
     "cannot place it. Nothing was changed. Reload the panel and try again",
     "セッション項目をconfigの中で特定できませんでした: {1}のどのHost行もホスト「{0}」を挙げていないため、新しい順序に"
     "置けません。何も変更していません。パネルを再読み込みしてからやり直してください"},
    {UnresolvedSessionFolder, 2,
     "Could not resolve a session item in config: no Include line of {1} reads the folder file {0}, so the new "
     "order cannot place it. Nothing was changed. Reload the panel and try again",
     "セッション項目をconfigの中で特定できませんでした: {1}のどのInclude行もフォルダーのファイル{0}を読んでいないため、"
     "新しい順序に置けません。何も変更していません。パネルを再読み込みしてからやり直してください"},
    {TreeNoteNulByte, 0,
     "This line holds a NUL byte. ssh reads the line only up to it, and so does the panel; the text after it "
     "counts for nothing. The panel does not edit the file: remove the byte to edit it here",
     "この行にはNULバイトがあります。sshはこの行をその手前までしか読まず、パネルも同じように読みます。その後ろの文字は"
     "無視されます。パネルはこのファイルを編集しません。ここで編集するにはそのバイトを取り除いてください"},
    {TreeNoteInnerReturn, 0,
     "This line holds a carriage return (CR) that does not end it, as in a file saved with CR line ends. ssh ends "
     "lines only at line feeds, so it reads everything up to the next one as this single line: a Host line there "
     "names no host that ssh can be asked for, and the panel shows none of its names. Save the file with LF line "
     "ends",
     "この行には行末でない復帰文字（CR）があります（CR改行で保存したファイルなど）。sshは改行（LF）でしか行を区切らない"
     "ため、次のLFまでを1行として読みます。そこにあるHost行はsshで指定できるホストを表さず、パネルもその名前を表示しません。"
     "LF改行で保存し直してください"},
    {PathTokensBlockDelete, 3,
     "The line \"{0}\" of {1} may name a file inside {2}, but its %-tokens take a value only when ssh connects, "
     "so the folder is not deleted. Nothing was changed. Write that path without the tokens first",
     "{1}の行「{0}」は{2}の中のファイルを指すかもしれませんが、%トークンは接続時にしか値が決まらないため、"
     "フォルダーを削除しません。何も変更していません。先にトークンを使わないパスに書き換えてください"},
    {FolderFileStillUsed, 3,
     "\"{0}\" in {1} still uses {2}, which would go with the folder. Nothing was changed. Move that file out of the "
     "folder or change the host first",
     "{1}の「{0}」はまだ{2}を使っていて、フォルダーと一緒に消えてしまいます。何も変更していません。"
     "先にそのファイルをフォルダーの外へ移すか、ホストを変更してください"},
    {RepairRemoveBom, 0, "Remove the byte order mark at its start", "先頭のBOM(バイトオーダーマーク)を削除"},
    {OutsideFileNamesMoved, 3,
     "The line \"{0}\" of {1}, a file outside ~/.ssh, names {2}, which would move. Files outside ~/.ssh are not "
     "rewritten here, so nothing was moved or changed. Change that line first",
     "~/.sshの外にある{1}の行「{0}」は、移動する{2}を指しています。~/.sshの外のファイルはここでは書き換えないため、"
     "何も移動・変更していません。先にその行を変更してください"},
    {RunPathUnclearMove, 4,
     "The {1} of \"{0}\" in {2} names {3}, but not as a path word of its own (or its %-tokens decide it), so "
     "it cannot be pointed at the new place. Nothing was changed. Write that path as a word by itself first",
     "{2}の「{0}」の{1}は{3}を指していますが、独立したパスの語ではない (または%トークンで決まる) ため、新しい場所へ"
     "書き換えられません。何も変更していません。先にそのパスを独立した語として書いてください"},
    {RunPathUnclearDelete, 4,
     "The {1} of \"{0}\" in {2} names {3}, but not as a path word of its own (or its %-tokens decide it), so "
     "the folder is not deleted. Nothing was changed. Write that path as a word by itself first",
     "{2}の「{0}」の{1}は{3}を指していますが、独立したパスの語ではない (または%トークンで決まる) ため、"
     "フォルダーを削除しません。何も変更していません。先にそのパスを独立した語として書いてください"},
    {RunPathNameUnwritable, 3,
     "The {1} of \"{0}\" in {2} runs a file in this folder, and the new name cannot be written into that "
     "command. Nothing was changed. Choose a name of letters, digits and . _ - + @ , : only",
     "{2}の「{0}」の{1}はこのフォルダー内のファイルを実行しますが、新しい名前はそのコマンドに書き込めません。"
     "何も変更していません。英数字と . _ - + @ , : だけの名前にしてください"},
    {OutsideIncludeIntoFolder, 3,
     "The line \"{0}\" of {1}, a file outside ~/.ssh, includes files in {2}. Files outside ~/.ssh are not "
     "rewritten here, so the folder was not deleted and nothing was changed. Remove that Include first",
     "~/.sshの外にある{1}の行「{0}」は{2}の中のファイルを読み込んでいます。~/.sshの外のファイルはここでは"
     "書き換えないため、フォルダーを削除せず、何も変更していません。先にそのIncludeを外してください"},
    {ControlSocketStillUsed, 5,
     "\"{0}\" in {1} keeps its control sockets at {3} (the line \"{2}\"), and the socket {4} stands there now: a "
     "connection may still run through it, and it would go with the folder. Nothing was changed. End that connection "
     "first (ssh -O exit), or change the host",
     "{1}の「{0}」は制御ソケットを{3}に置いています (行「{2}」)。今そこにソケット{4}があり、まだ接続がそれを使っているかもしれず、"
     "フォルダーと一緒に消えてしまいます。何も変更していません。先にその接続を終了する (ssh -O exit) か、"
     "ホストを変更してください"},
    {IncludePatternLosesFolder, 4,
     "The line \"{0}\" of {1} reads {2} through its pattern, but would no longer find it as {3}, so its hosts would "
     "be lost. Nothing was changed. Choose a name the pattern still matches, or write the Include without it first",
     "{1}の行「{0}」はパターンで{2}を読み込んでいますが、{3}になるとパターンに合わず、そのホストが読まれなくなります。"
     "何も変更していません。パターンに合う名前を選ぶか、先にパターンを使わないIncludeに書き換えてください"},
    {IncludePatternGainsFolder, 4,
     "The line \"{0}\" of {1} would also read {3} through its pattern once {2} moves there, so its hosts would be "
     "read a second time or in another place. Nothing was changed. Choose a name that pattern does not match",
     "{2}を移すと、{1}の行「{0}」がパターンで{3}も読み込むようになり、そのホストが二度、または別の場所で読まれます。"
     "何も変更していません。そのパターンに合わない名前を選んでください"},
    {IncludePatternReorders, 4,
     "The line \"{0}\" of {1} reads {2} through its pattern among other files, in name order: as {3} it would be "
     "read in another place of that order, and where two files set one option the other one would win. Nothing was "
     "changed. Choose a name that keeps its place in the order",
     "{1}の行「{0}」はパターンで{2}をほかのファイルと名前順に読み込んでいます。{3}になると読む順番が変わり、"
     "同じ設定を持つファイルでは別のファイルが優先されます。何も変更していません。順番の変わらない名前を選んでください"},
    {EditChangesOtherHost, 4,
     "Not saved: ssh would resolve {0} otherwise. It would take \"{1}\" from {2} in place of \"{3}\". Nothing was "
     "changed",
     "保存していません: sshによる{0}の解決が変わります。「{3}」の代わりに{2}の「{1}」を使うことになります。何も変更していません"},
    {EditDropsOtherLine, 3,
     "Not saved: ssh would resolve {0} otherwise. The line \"{1}\" at {2} would no longer apply to it. Nothing was "
     "changed",
     "保存していません: sshによる{0}の解決が変わります。{2}の行「{1}」が適用されなくなります。何も変更していません"},
    {EditAddsOtherLine, 3,
     "Not saved: ssh would resolve {0} otherwise. The line \"{1}\" at {2} would then apply to it. Nothing was changed",
     "保存していません: sshによる{0}の解決が変わります。{2}の行「{1}」が適用されるようになります。何も変更していません"},
    {EditDropsHost, 2,
     "Not saved: ssh would no longer read {0}, whose Host line stands at {1}. Nothing was changed",
     "保存していません: {1}にHostの行がある{0}を、sshが読まなくなります。何も変更していません"},
    {EditValueShadowed, 5,
     "Not saved: \"{2}\" at {3} sets {0} first; ssh would keep {4} for {1}. Nothing was changed. Change it there, "
     "or move the host above it",
     "保存していません: {3}の「{2}」が先に{0}を設定するため、sshは{1}に{4}を使い続けます。何も変更していません。"
     "そちらを変えるか、ホストをその上へ移してください"},
    {EditHostNotRead, 2,
     "Not saved: ssh would not read {0} there, because no config ssh reads includes {1}. Nothing was changed",
     "保存していません: sshが読むどの設定も{1}をIncludeしていないため、そこに置いた{0}はsshに読まれません。何も変更していません"},
    {ConfigLineAt, 2, "{0} line {1}", "{0}の{1}行目"},
    {ConfigLineIncludedAt, 2, "{0} (read through the Include at {1})", "{0}（{1}のIncludeから読み込み）"},
    {RemoteCommandExitStatus, 1, "The remote command failed with exit status {}", "リモートコマンドが終了コード {} で失敗しました"},
    {RemoteCommandNoStatus, 0, "Cannot get the remote command's exit status", "リモートコマンドの終了状態を取得できません"},
    {ExternalLoginFailed, 2,
     "OpenSSH could not log in to {} without asking: {}. Add the key to the SSH agent (ssh-add), or choose the "
     "built-in SFTP backend in the settings, which can ask for a password or passphrase",
     "OpenSSHは {} に確認なしでログインできませんでした: {}。鍵をSSH agentへ追加する (ssh-add) か、"
     "パスワードやパスフレーズを尋ねられる Builtin SFTP を設定で選んでください"},
    {AccountSftpOnly, 0,
     "This account accepts only SFTP; the file commands need the built-in or SFTP backend's own operations. "
     "The built-in backend (Settings) does every file command over SFTP",
     "このアカウントはSFTPしか受け付けません。ファイル操作にはBuiltinまたはSFTPバックエンド自身の操作が必要です。"
     "Builtin バックエンド (設定) ならすべてのファイル操作をSFTPで行えます"},
    {SftpPathsDiffer, 0, "The server's SFTP paths are not its shell's paths; use the built-in backend for this host",
     "このサーバーのSFTPのパスはシェルのパスと異なります。このホストにはBuiltin バックエンドを使ってください"},
    {CopyIncomplete, 3, "The copy of {} is incomplete ({} of {} bytes)", "{} のコピーが不完全です ({} / {} バイト)"},
    {RemoteProgramMissing, 1, "The server has no `{}`", "サーバーに `{}` がありません"},
    {RemoteCommandSilent, 1, "the command ended with {} and wrote nothing", "コマンドは何も出力せずに終了しました ({})"},
    {RemoteCommandNoEffect, 1, "the server answered success without running the command; {} is not there",
     "サーバーはコマンドを実行せずに成功を返しました。{} はありません"},
};

// Compares each row's id with its own index, as Msg gives no explicit values and so counts up from
// 0: RouteStageFailed is 0, BuiltinConnectFailed is 1. Were those two rows swapped, row 0 would
// hold id 1 and the answer would be false at once. A row written twice fails too, because its
// second copy sits one index past its id, and so does a row left out of the middle, because the
// next row's id is then one above its index. The casts are needed since a scoped enum does not
// convert to a number by itself. It is constexpr so that it can run inside a static_assert.
constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < std::size(kTemplates); ++i)
    if (static_cast<std::size_t>(kTemplates[i].id) != i) return false;
  // Getting here proves that the ids run 0, 1, 2 and so on without a gap or a repeat, as far as
  // the table goes. It does not prove that the table goes far enough: with the last row removed,
  // the rows that remain still match their indexes and the result is still true. The length is
  // therefore checked on its own, after this one.
  return true;
}
// Stops the build when a row is out of place. Without it a misplaced row would compile and run,
// and the user would simply read the sentence of another message, perhaps one with a different
// number of braces than the caller has values for. When this fires after an edit, compare the spot
// of the new enumerator in Msg with the spot of its row; the comments that group the enumerators
// and the blank lines between rows have no effect on the numbering.
static_assert(rows_in_order(), "every message has one row, in the order of Msg");
// Catches rows missing at the end, which the order check cannot see. The highest id plus one has
// to equal the number of rows: if the last enumerator had value 9, the table would need 10 rows,
// and 9 would stop the build. The name written here must be the last enumerator of Msg, so a
// message appended after it means changing this name along with adding the row. If the row is
// added but the name is left as it was, the table is one longer than the sum and the build stops
// as well. A message inserted in the middle needs no change here, as both sides grow by one.
static_assert(static_cast<std::size_t>(RemoteCommandNoEffect) + 1 == std::size(kTemplates), "a message without a row");

}  // namespace

// The array turns into a span that carries its length, so a caller can walk the rows without
// knowing their number, and the position of a row in the span is the numeric value of its id. The
// span refers to the table itself, which has static storage, so it stays valid for the whole run
// and is read-only. This is the only way out of this source for a row's argument count: the table
// is local to it, and message_template() returns the wording alone. That makes it the route for
// code that wants to compare the count with the braces in both forms.
std::span<const MessageTemplate> message_templates() { return kTemplates; }

// Returns the raw form with its braces still in place; filling them is left to the caller, as
// text() does. The view points into a string literal, so it needs no copy and does not expire.
// Since text() passes the form to fmt as a runtime string, the compiler does not match braces
// against arguments: a form that asks for more values than it is given makes fmt throw
// format_error during the call, while surplus values are ignored. Both languages receive the same
// values in the same order, so changing the arguments of a message means changing both forms, the
// count in the row and the callers together.
std::string_view message_template(Msg id, Language language) {
  // The enumerator's value is used directly as the index, so the cost is the same for the first
  // message and the last, and no search or "not found" result exists. The id has to be a named
  // enumerator of Msg: a number cast to Msg from elsewhere must be checked against the size of
  // message_templates() first, because the index is not compared with it here. The row is taken by
  // reference, as only one of its views is needed.
  const auto& row = kTemplates[static_cast<std::size_t>(id)];
  // Only Japanese is tested for, so a value of Language other than that gets the English form; a
  // further language would need its own column in MessageTemplate and its own branch here, or it
  // would read as English. Word order may differ between the two forms. For WrongPassword with the
  // values 2 and 3, the English "attempt {} of {}" gives "attempt 2 of 3", while the Japanese
  // names {1} before {0} and so puts the 3 first. Within one form, plain {} and numbered {0}
  // cannot be mixed, since fmt rejects that, and a literal brace is written doubled, as in ${{}},
  // which comes out as ${}.
  return language == Language::Japanese ? row.japanese : row.english;
}

}  // namespace bq::base
