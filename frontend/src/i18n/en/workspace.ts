// Texts of the workspace: pane bar and menu, terminal search, toolbar, clipboard errors.
export default {
  workspace: {
    pin: 'Pin panel',
  },
  paneBar: {
    broadcastInput: 'Broadcast input',
    search: 'Search',
    moreOptions: 'More options',
    closePane: 'Close pane',
    fileBrowserButton: 'File Browser',
    terminalButton: 'Terminal',
    menu: {
      close: 'Close',
      closeAll: 'Close All',
      closeOthers: 'Close Others',
      closeToLeft: 'Close to the Left',
      closeToRight: 'Close to the Right',
      closeAbove: 'Close Above',
      closeBelow: 'Close Below',
      find: 'Find...',
      browseFile: 'Browse File...',
      openTerminal: 'Open Terminal...',
      rename: 'Rename...',
      changeColor: 'Change Color...',
      reconnect: 'Reconnect',
      duplicate: 'Duplicate',
      saveLog: 'Save Log...',
    },
  },
  searchBar: {
    caseSensitive: 'Case Sensitive (Alt+C)',
    regex: 'Regex (Alt+R)',
    noResults: 'No results',
    findPrevious: 'Previous match (Shift+Enter)',
    findNext: 'Next match (Enter)',
    close: 'Close (Escape)',
  },
  toolbar: {
    toggleSessionPanel: 'Toggle session panel',
    aiPanel: 'AI panel',
    filePreviewPanel: 'File preview',
    toggleLayout: 'Toggle layout',
    settings: 'Settings',
    layoutTab: 'Tab',
    layoutGridHorizontal: 'Grid Horizontal',
    layoutGridVertical: 'Grid Vertical',
    maxCols: 'Max Cols',
    maxRows: 'Max Rows',
    sshAgent: 'SSH Agent',
  },
  inputError: {
    dismiss: 'Dismiss',
    pasteCut: 'Part of the paste was not sent.',
  },
  logIncomplete: {
    message:
      'This pane\'s log is incomplete: writing it failed ({{reason}}) after {{bytes}} bytes, and what the pane showed after that was not logged. The terminal goes on; a saved log says where output is missing.',
  },
  clipboardErrors: {
    copy: 'Failed to copy to the clipboard. Please try again.',
    read: 'Failed to read the clipboard. Please try again.',
  },
  commandFailed: {
    saveLog: 'The log could not be saved: {{reason}}',
    openPane: 'The pane could not be opened: {{reason}}',
    closePane: 'The pane could not be closed: {{reason}}',
  },
};
