// Texts of the close flow's unsaved-logs dialog.
export default {
  dialog: {
    saveLogConfirm: {
      title: 'Unsaved Logs',
      messageMultiple: 'Some terminal logs have not been saved yet.',
      updatedAt: 'Last Updated',
      hostAlias: 'Host Name',
      fileName: 'File Name',
      format: 'Format',
      saveTarget: 'Save',
      save: 'Save Checked',
      dontSave: "Don't Save",
      cancel: 'Cancel',
      incomplete: 'Incomplete: output is missing after {{bytes}} bytes of the log',
      saveFailed: 'Not every log could be saved, so no pane was closed: {{error}}',
    },
  },
};
