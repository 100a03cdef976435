// Texts of the workspace: pane bar and menu, terminal search, toolbar, clipboard errors.
export default {
  workspace: {
    pin: 'パネルを固定',
  },
  paneBar: {
    broadcastInput: '入力をブロードキャスト',
    search: '検索',
    moreOptions: 'その他のオプション',
    closePane: 'ペインを閉じる',
    fileBrowserButton: 'ファイルブラウザ',
    terminalButton: 'ターミナル',
    menu: {
      close: '閉じる',
      closeAll: 'すべて閉じる',
      closeOthers: '他を閉じる',
      closeToLeft: '左側を閉じる',
      closeToRight: '右側を閉じる',
      closeAbove: '上を閉じる',
      closeBelow: '下を閉じる',
      find: '検索...',
      browseFile: 'ファイルを参照...',
      openTerminal: 'ターミナルを開く...',
      rename: '名前を変更...',
      changeColor: '色を変更...',
      reconnect: '再接続',
      duplicate: '複製',
      saveLog: 'ログを保存...',
    },
  },
  searchBar: {
    caseSensitive: '大文字/小文字を区別 (Alt+C)',
    regex: '正規表現 (Alt+R)',
    noResults: '一致なし',
    findPrevious: '前の一致 (Shift+Enter)',
    findNext: '次の一致 (Enter)',
    close: '閉じる (Escape)',
  },
  toolbar: {
    toggleSessionPanel: 'リストビュー表示・非表示',
    aiPanel: 'AIパネル',
    filePreviewPanel: 'ファイルプレビュー',
    toggleLayout: 'レイアウト切り替え',
    settings: '設定',
    layoutTab: 'タブ',
    layoutGridHorizontal: 'グリッド（横）',
    layoutGridVertical: 'グリッド（縦）',
    maxCols: '最大列数',
    maxRows: '最大行数',
    sshAgent: 'SSHエージェント',
  },
  inputError: {
    dismiss: '閉じる',
    pasteCut: '貼り付けの一部は送信されませんでした。',
  },
  logIncomplete: {
    message:
      'このペインのログは不完全です。{{bytes}} バイトの後でログの書き込みに失敗したため ({{reason}})、それ以降にペインが表示した内容は記録されていません。ターミナルはそのまま使えます。保存したログには欠けている位置が記されます。',
  },
  clipboardErrors: {
    copy: 'クリップボードへのコピーに失敗しました。もう一度お試しください。',
    read: 'クリップボードの読み取りに失敗しました。もう一度お試しください。',
  },
  commandFailed: {
    saveLog: 'ログを保存できませんでした: {{reason}}',
    openPane: 'ペインを開けませんでした: {{reason}}',
    closePane: 'ペインを閉じられませんでした: {{reason}}',
  },
};
