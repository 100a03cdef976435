// A failure as the user reads it. The backend words its errors in English. A few of them are this
// program's own sentences rather than a tool's or the system's explanation, so they have a text in each
// interface language: the two that say a command is missing from this build ("not available yet:
// <name>", "command <name> not found", which name a command and mean nothing to a user), and the one a
// file dialog gives when this run has no window to show it in. Any other text is the backend's own
// explanation and is shown as it is.
const OWN_TEXTS: ReadonlyArray<{ match: RegExp; key: string }> = [
  { match: /^not available yet: [\w:|-]+$/, key: 'common.notAvailable' },
  { match: /^command [\w:|-]+ not found$/, key: 'common.notAvailable' },
  { match: /^No file dialog can be shown: this run has no window$/, key: 'common.noFileDialog' },
];

export function failureText(backendText: string, t: (key: string) => string): string {
  const trimmed = backendText.trim();
  const own = OWN_TEXTS.find((o) => o.match.test(trimmed));
  return own ? t(own.key) : backendText;
}
