// Texts of the file pane's paste, upload and download flows.
export default {
  filerPane: {
    pasteNotAllowed: 'Cannot paste items from a different server or pane type',
    uploadFile: 'File',
    uploadFiles: 'Files',
    uploadFolder: 'Folder',
    selectedFiles_one: '{{count}} file',
    selectedFiles_other: '{{count}} files',
  },
};
