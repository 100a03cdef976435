// 終了時の未保存ログダイアログの文言。
export default {
  dialog: {
    saveLogConfirm: {
      title: '未保存ログ',
      messageMultiple: 'まだ保存されていないログがあります',
      updatedAt: '最終更新日時',
      hostAlias: 'ホスト名',
      fileName: 'ファイル名',
      format: '形式',
      saveTarget: '保存',
      save: 'チェックしたものを保存',
      dontSave: '保存しない',
      cancel: 'キャンセル',
      incomplete: '不完全: ログの {{bytes}} バイト以降に記録されていない出力があります',
      saveFailed: '保存できなかったログがあるため、ペインは閉じていません: {{error}}',
    },
  },
};
