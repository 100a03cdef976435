// Texts of the built-in SSH client's question dialogs.
export default {
  builtinSsh: {
    authTitle: 'SSH authentication',
    authenticate: 'Authenticate',
    hostKeyTitle: 'Verify SSH host key',
    trustHostKey: 'Trust and connect',
  },
};
