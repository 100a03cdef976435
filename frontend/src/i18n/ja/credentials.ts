// Texts of the built-in SSH client's question dialogs.
export default {
  builtinSsh: {
    authTitle: 'SSH認証',
    authenticate: '認証',
    hostKeyTitle: 'SSHホスト鍵の確認',
    trustHostKey: '信頼して接続',
  },
};
