// The flags every headless Chromium of ours starts with: the end-to-end tests (Playwright) and the
// terminal benchmark (bench/terminal, started without automation). No sandbox (tests run as root), no
// GPU, and nothing that talks to the network on its own.
export const chromiumFlags = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
