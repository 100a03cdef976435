// Texts of the built-in SSH client's question dialogs and of the SSH agent dialog.
export default {
  savePasswordDialog: {
    title: 'Save Password',
    message: 'Save the password for {{host}} / {{user}} / port {{port}}?',
    save: 'Save',
    failed: 'The password was not saved: {{error}}',
  },
  builtinSsh: {
    authTitle: 'SSH authentication',
    promptFor: '{{alias}} (pane {{pane}})',
    promptViaHop: 'jump host {{hop}}',
    authenticate: 'Authenticate',
    hostKeyTitle: 'Verify SSH host key',
    trustHostKey: 'Trust and connect',
    otherKeyTypeKnown:
      'This host is already known by a key of another type, and the server offers none of the known types. Trust the new key only if you know why the host key changed.',
    knownHostKey: 'Known: {{algorithm}} {{fingerprint}} ({{file}}, line {{line}})',
  },
  sshAgentDialog: {
    title: 'SSH Agent',
    close: 'Close',
    sectionTitle: 'Private Key Registration',
    builtinHelp: 'Builtin Agent loads enabled IdentityFile keys when connecting and removes them from memory when the connection closes.',
    backendChangeTitle: 'Switch SSH Agent backend?',
    backendChangeMessage: 'Some active connections are using SSH Agent. Reopen those terminals to apply the backend change.',
    backendChangeConfirm: 'Switch',
    modeOn: 'ON',
    modeAuto: 'AUTO',
    filterLabel: 'Filter identity keys',
    filterPlaceholder: 'Search hosts, file paths, or SHA fingerprints',
    reloadButton: 'Reload',
    loading: 'Loading...',
    empty: 'No private keys to display',
    colRegistered: 'Added',
    colKey: 'Private Key',
    colHosts: 'Hosts',
    colFingerprint: 'Fingerprint',
    colType: 'Type',
  },
  settings: {
    terminal: {
      agentBackend: 'Agent backend',
      agentBackendSystem: 'System SSH Agent',
      agentBackendBuiltin: 'Builtin Agent',
    },
  },
};
