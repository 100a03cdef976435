// Texts of the file pane's paste, upload and download flows.
export default {
  filerPane: {
    pasteNotAllowed: '異なるサーバーまたはペインタイプからのアイテムは貼り付けできません',
    uploadFile: 'ファイル',
    uploadFiles: '複数ファイル',
    uploadFolder: 'フォルダ',
    selectedFiles_one: '{{count}}件のファイル',
    selectedFiles_other: '{{count}}件のファイル',
  },
};
