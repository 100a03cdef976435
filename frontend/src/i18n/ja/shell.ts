export default {
  common: {
    notAvailable: 'この機能はこのバージョンでは使えません。',
    noFileDialog: 'ウィンドウのない実行のため、ファイルダイアログを表示できません。',
    ok: 'OK',
    error: 'エラー',
    cancel: 'キャンセル',
    continue: '続行',
    create: '作成',
    add: '追加',
    rename: '名前変更',
    delete: '削除',
    retry: '再試行',
  },
  startupRequirements: {
    title: '必要プログラムの確認',
    message: '以下の必要プログラムまたはサービスが利用できません。SSH関連機能が正常に動作しない可能性があります。',
    items: {
      ssh: 'ssh コマンド',
      sshAdd: 'ssh-add コマンド',
      sshKeygen: 'ssh-keygen コマンド',
      sshAgent: 'ssh-agent サービス',
    },
  },
  welcome: {
    title: 'ようこそ',
    openHint: 'My Servers のホストまたはローカルシェルをダブルクリックするとターミナルが開きます。',
  },
  connectionLost: {
    title: '接続が切れました',
    message: 'このページの背後のプログラムが停止し、そのターミナルも終了しました。ここで入力しても届きません。Brisquel を起動し直し、表示されたアドレスをこのタブで開くと、ペインは新しい実行のものに置き換わります。',
  },
  pageReplaced: {
    title: 'このページは置き換えられました',
    message: 'ワークスペースは新しいページ（再読み込み後、または別のタブ）で開かれています。このページからはもうターミナルに何も送られません。このページを閉じて、新しいページをお使いください。',
  },
  dockPanel: {
    moveRight: 'パネルを右側へ移動',
    moveLeft: 'パネルを左側へ移動',
  },
  dialog: {
    overwrite: {
      title: 'ファイルが既に存在します',
      messageFile: 'ファイル <1>{{fileName}}</1> は既に存在します。',
      messageQuestion: '上書きしますか？',
      no: 'いいえ',
      yes: 'はい',
    },
  },
};
