// Texts of the shell and of the common controls.
export default {
  common: {
    notAvailable: 'This function is not available in this version.',
    noFileDialog: 'No file dialog can be shown: this run has no window.',
    ok: 'OK',
    error: 'Error',
    cancel: 'Cancel',
    continue: 'Continue',
    create: 'Create',
    add: 'Add',
    rename: 'Rename',
    delete: 'Delete',
    retry: 'Try again',
  },
  startupRequirements: {
    title: 'Required Program Check',
    message: 'The following required programs or services are unavailable. SSH-related features may not work correctly.',
    items: {
      ssh: 'ssh command',
      sshAdd: 'ssh-add command',
      sshKeygen: 'ssh-keygen command',
      sshAgent: 'ssh-agent service',
    },
  },
  welcome: {
    title: 'Welcome',
    openHint: 'Double-click a host or a local shell in My Servers to open a terminal.',
  },
  connectionLost: {
    title: 'Connection lost',
    message: 'The program behind this page stopped, and its terminals with it: nothing typed here reaches them. Start Brisquel again and open the address it prints in this tab; the panes are then replaced by those of the new run.',
  },
  pageReplaced: {
    title: 'This page was replaced',
    message: 'The workspace is open in a newer page (after a reload or in another tab). This page no longer sends anything to the terminals; close it or keep using the newer one.',
  },
  dockPanel: {
    moveRight: 'Move panel to the right',
    moveLeft: 'Move panel to the left',
  },
  dialog: {
    overwrite: {
      title: 'File Already Exists',
      messageFile: 'File <1>{{fileName}}</1> already exists.',
      messageQuestion: 'Overwrite?',
      no: 'No',
      yes: 'Yes',
    },
  },
};
