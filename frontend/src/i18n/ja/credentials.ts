// Texts of the built-in SSH client's question dialogs and of the SSH agent dialog.
export default {
  savePasswordDialog: {
    title: 'パスワードを保存',
    message: '{{host}} / {{user}} / ポート {{port}} のパスワードを保存しますか？',
    save: '保存',
    failed: 'パスワードを保存できませんでした: {{error}}',
  },
  builtinSsh: {
    authTitle: 'SSH認証',
    promptFor: '{{alias}}（ペイン {{pane}}）',
    promptViaHop: '踏み台 {{hop}}',
    authenticate: '認証',
    hostKeyTitle: 'SSHホスト鍵の確認',
    trustHostKey: '信頼して接続',
    otherKeyTypeKnown:
      'このホストは別の種類の鍵で既に登録されていますが、サーバーは登録済みの種類の鍵を提示していません。ホスト鍵が変わった理由が分かる場合にのみ、新しい鍵を信頼してください。',
    knownHostKey: '登録済み: {{algorithm}} {{fingerprint}} ({{file}} の {{line}} 行目)',
  },
  sshAgentDialog: {
    title: 'SSHエージェント',
    close: '閉じる',
    sectionTitle: '秘密鍵登録状態',
    builtinHelp: 'Builtin Agentは有効にしたIdentityFileを接続時に読み込み、接続終了時にメモリから破棄します。',
    backendChangeTitle: 'SSH Agent方式を切り替えますか？',
    backendChangeMessage: 'SSH Agentを利用中の接続があります。方式変更を反映するには対象のターミナルを開き直す必要があります。',
    backendChangeConfirm: '切り替える',
    modeOn: 'ON',
    modeAuto: 'AUTO',
    filterLabel: '秘密鍵を絞り込み',
    filterPlaceholder: 'ホスト、ファイルパス、SHAフィンガープリントで検索',
    reloadButton: '再読み込み',
    loading: '読み込み中...',
    empty: '表示できる秘密鍵はありません',
    colRegistered: '登録',
    colKey: '秘密鍵',
    colHosts: '利用ホスト',
    colFingerprint: 'フィンガープリント',
    colType: '種類',
  },
  settings: {
    terminal: {
      agentBackend: 'Agentバックエンド',
      agentBackendSystem: 'System SSH Agent',
      agentBackendBuiltin: 'Builtin Agent',
    },
  },
};
