// Saved passwords at a real password prompt of an ssh pane (the OpenSSH client logged in to the test
// sshd), with a real keyring of the test's own: typed and saved, then offered at the next prompt and
// typed in again, never offered twice, listed and deleted in the settings; nothing offered while
// saving is off or without a keyring. A wrong password that OpenSSH asks for again is never offered,
// the right one is once the login went on; a local shell's prompt and a key's pass phrase are never
// offered as a host's password.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import type { Page } from '@playwright/test';
import { expect, openAccepted, test, waitForLog, type Brisquel, type Server } from './fixtures';
import { cell, dismissRequirements, expectScreen, prepareHome, screenText, typeIn } from './bashPanes';
import { startKeyring } from './keyring';
import { nssWrapperEnv, Sshd, SSHD_PASSWORD } from './sshd';
import { DEFAULT_SETTINGS } from '../src/settings';

test.describe.configure({ timeout: 120_000 });

// The prompt's text is put together by the shell: the echo of the typed command must not look like a
// password prompt itself.
const READ = `P=Pass; read -s -p "\${P}word: " REPLY; echo; echo "got:[$REPLY]"`;
const saveDialog = (page: Page, name = 'Save Password') => page.getByRole('dialog', { name });
const suggestions = (page: Page) => cell(page, 0).getByRole('listbox');
const gotCount = async (page: Page, text: string) => (await screenText(page, 0)).split(`got:[${text}]`).length - 1;

async function prompt(page: Page, id = 0): Promise<void> {
  await typeIn(page, id, READ);
  await expectScreen(page, id, /^Password:\s*$/m);
}

// Panes restored and connected at start: ssh panes (the OpenSSH client, the default terminal backend)
// to aliases, and bash panes. Settings over the defaults in `more`.
function session(b: Brisquel, panes: Array<{ shellType: 'ssh' | 'bash'; host: string }>, more: Record<string, unknown> = {}): void {
  prepareHome(b, more);
  const dir = path.join(b.configHome, 'brisquel');
  const saved = panes.map((p, id) => ({ id, ...p, name: p.host || p.shellType, baseName: p.host || p.shellType, serializedContent: '', wasConnected: true }));
  const layout = { panes: saved, gridConfig: { pane_ids: saved.map((p) => p.id), rows: 1, cols: saved.length }, layoutMode: 'grid' };
  fs.writeFileSync(path.join(dir, 'session.json'), JSON.stringify(layout), { mode: 0o600 });
  fs.writeFileSync(path.join(dir, 'settings.json'), JSON.stringify({ ...DEFAULT_SETTINGS, restore_on_startup: true, confirm_on_close_pane: false, ...more }), { mode: 0o600 });
}

async function open(page: Page, b: Brisquel, env: Record<string, string> = {}): Promise<Server> {
  const server = await b.start({ env: { ...nssWrapperEnv(b), ...env } });
  await openAccepted(page, server);
  await expect(page.getByTestId('workspace')).toHaveCount(1);
  await dismissRequirements(page);
  return server;
}

// The ssh pane's remote shell, turned into a bash whose prompt ends its line: the detector reports a
// password prompt once until a line end follows it, so a prompt line without one would keep the last
// password prompt standing and hide the next one (as it does for a real shell prompt).
async function remoteBash(page: Page, id = 0): Promise<void> {
  await expectScreen(page, id, /^\$\s*$/m);
  await typeIn(page, id, `exec env PS1='ws> \\n' HISTFILE=/dev/null bash --norc --noprofile`);
  await expectScreen(page, id, /^ws>\s*$/m);
}

let sshd: Sshd;
test.beforeEach(async () => {
  sshd = await Sshd.start();
});
test.afterEach(async () => {
  await sshd.stop();
});

test('a password typed at a prompt is saved, offered again, typed in by choice, and deleted in the settings', async ({ page, brisquel }, testInfo) => {
  sshd.writeClientHome(brisquel.home, 'web');
  session(brisquel, [{ shellType: 'ssh', host: 'web' }]);
  const keyring = await startKeyring(brisquel);
  try {
    const server = await open(page, brisquel, { DBUS_SESSION_BUS_ADDRESS: keyring.bus });
    await remoteBash(page);

    // Typed, Enter: the save dialog names the host's target, in English.
    await prompt(page);
    await page.keyboard.type('tiger-7x');
    await page.keyboard.press('Enter');
    await expect(saveDialog(page)).toBeVisible();
    await expect(saveDialog(page)).toContainText(`Save the password for 127.0.0.1 / ${sshd.user} / port ${sshd.port}?`);
    await page.screenshot({ path: testInfo.outputPath('save-password-dialog.png') });
    await saveDialog(page).getByRole('button', { name: 'Save' }).click();
    await expect(saveDialog(page)).toHaveCount(0);
    await expectScreen(page, 0, /got:\[tiger-7x\]/);

    // The next prompt offers it; choosing it types it (without Enter); Enter answers the prompt.
    await prompt(page);
    await expect(suggestions(page).getByRole('option')).toHaveText(['Password: ']);
    // The key is drawn by the page itself: an emoji needs a colour font that many desktops lack,
    // and without one it showed as an empty box.
    const key = suggestions(page).getByRole('option').getByTestId('password-key-icon');
    await expect(key).toBeVisible();
    expect(await key.evaluate((el) => el.tagName.toLowerCase())).toBe('svg');
    await page.screenshot({ path: testInfo.outputPath('password-suggestions.png') });
    await suggestions(page).getByRole('option').click();
    await expect(suggestions(page)).toHaveCount(0);
    await cell(page, 0).locator('.xterm-screen').click();
    await page.keyboard.press('Enter');
    await expect.poll(() => gotCount(page, 'tiger-7x')).toBe(2);
    await expect(saveDialog(page)).toHaveCount(0);

    // Typed by hand again, the same password is not offered for saving a second time. The offer
    // shows that the capture has started: keys typed before it would not be part of the password.
    await prompt(page);
    await expect(suggestions(page).getByRole('option')).toHaveText(['Password: ']);
    await page.keyboard.type('tiger-7x');
    await page.keyboard.press('Enter');
    await expect.poll(() => gotCount(page, 'tiger-7x')).toBe(3);
    await typeIn(page, 0, 'echo settled');
    await expectScreen(page, 0, /^settled$/m);
    await expect(saveDialog(page)).toHaveCount(0);
    expect(server.stderr()).not.toContain('tiger-7x');

    // With saving off, a prompt is offered neither the saved password nor the save dialog.
    await page.getByTestId('toolbar-settings').click();
    const settings = page.getByTestId('settings-dialog');
    await settings.locator('.bq-settings-nav [data-section="terminal-passwords"]').click();
    await settings.getByRole('switch').first().click();
    await page.keyboard.press('Escape');
    await expect(settings).toHaveCount(0);
    await prompt(page);
    await page.keyboard.type('lion-9y');
    await page.keyboard.press('Enter');
    await expectScreen(page, 0, /got:\[lion-9y\]/);
    await typeIn(page, 0, 'echo quiet');
    await expectScreen(page, 0, /^quiet$/m);
    await expect(saveDialog(page)).toHaveCount(0);
    await expect(suggestions(page)).toHaveCount(0);

    // The settings list the target with its count and delete it.
    await page.getByTestId('toolbar-settings').click();
    await settings.locator('.bq-settings-nav [data-section="terminal-passwords"]').click();
    const row = settings.getByRole('row').filter({ hasText: '127.0.0.1' });
    await expect(row.getByRole('cell')).toHaveText(['127.0.0.1', sshd.user, String(sshd.port), '1', 'Delete']);
    await page.screenshot({ path: testInfo.outputPath('saved-passwords-table.png') });
    await row.getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('dialog', { name: 'Delete Passwords' }).getByRole('button', { name: 'Delete' }).click();
    await expect(settings.getByText('No saved passwords')).toBeVisible();
  } finally {
    fs.writeFileSync(testInfo.outputPath('stderr.txt'), brisquel.logs());
    keyring.stop();
  }
});

test('without a keyring nothing is offered for saving, and the settings say the list cannot be read', async ({ page, brisquel }) => {
  sshd.writeClientHome(brisquel.home, 'web');
  session(brisquel, [{ shellType: 'ssh', host: 'web' }], { language: 'ja' });
  const server = await open(page, brisquel, { DBUS_SESSION_BUS_ADDRESS: '' });
  await remoteBash(page);
  await prompt(page);
  await page.keyboard.type('otter-3z');
  await page.keyboard.press('Enter');
  await expectScreen(page, 0, /got:\[otter-3z\]/);
  await waitForLog(server, /\[Password\] duplicate check failed; save dialog skipped/);
  await typeIn(page, 0, 'echo settled');
  await expectScreen(page, 0, /^settled$/m);
  await expect(page.getByRole('dialog')).toHaveCount(0);

  // The saved-password table does not claim there are none.
  await page.getByTestId('toolbar-settings').click();
  const settings = page.getByTestId('settings-dialog');
  await settings.locator('.bq-settings-nav [data-section="terminal-passwords"]').click();
  await expect(settings.getByRole('alert')).toHaveText(/^保存済みパスワードを読み込めませんでした: .*keyring.*再試行$/);
  await expect(settings.getByText('保存済みパスワードはありません')).toHaveCount(0);
  expect(server.stderr()).not.toContain('otter-3z');
});

test('a wrong password that OpenSSH asks for again is never offered; the right one is, once the login went on', async ({ page, brisquel }, testInfo) => {
  test.skip(!sshd.privileged, 'password logins need the root sshd with PAM');
  const ssh = path.join(brisquel.home, '.ssh');
  fs.mkdirSync(ssh, { recursive: true, mode: 0o700 });
  fs.appendFileSync(path.join(ssh, 'known_hosts'), sshd.knownHostsLines(), { mode: 0o600 });
  fs.appendFileSync(
    path.join(ssh, 'config'),
    `Host pw\n  HostName 127.0.0.1\n  Port ${sshd.port}\n  User ${sshd.user}\n  PubkeyAuthentication no\n  PreferredAuthentications password\n`,
    { mode: 0o600 },
  );
  session(brisquel, [{ shellType: 'ssh', host: 'pw' }]);
  const keyring = await startKeyring(brisquel);
  try {
    const server = await open(page, brisquel, { DBUS_SESSION_BUS_ADDRESS: keyring.bus, SSH_AUTH_SOCK: '' });
    await expectScreen(page, 0, /password:\s*$/m);
    await cell(page, 0).locator('.xterm-screen').click();
    await page.keyboard.type('wrong-8k');
    await page.keyboard.press('Enter');
    // OpenSSH turns it down and asks again: the answer is withdrawn, never offered.
    await expectScreen(page, 0, /Permission denied, please try again\.\s*\n.*password:\s*$/m);
    await waitForLog(server, /\[Password\] save dialog (withdrawn; |skipped; answer withdrawn)/);
    await expect(saveDialog(page)).toHaveCount(0);

    await page.keyboard.type(SSHD_PASSWORD);
    await page.keyboard.press('Enter');
    await expect(saveDialog(page)).toContainText(`Save the password for 127.0.0.1 / ${sshd.user} / port ${sshd.port}?`);
    await page.screenshot({ path: testInfo.outputPath('save-offer-after-login.png') });
    await saveDialog(page).getByRole('button', { name: 'Cancel' }).click();
    await expect(saveDialog(page)).toHaveCount(0);
    expect(server.stderr()).not.toContain('wrong-8k');
    expect(server.stderr()).not.toContain(SSHD_PASSWORD);
  } finally {
    fs.writeFileSync(testInfo.outputPath('stderr.txt'), brisquel.logs());
    keyring.stop();
  }
});

test("a local shell's prompt and a key's pass phrase are never offered as a host's password", async ({ page, brisquel }) => {
  const key = path.join(brisquel.tmpDir, 'locked_key');
  execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', 'open sesame', '-f', key]);
  sshd.authorize(`${key}.pub`);
  fs.mkdirSync(path.join(brisquel.home, '.ssh'), { recursive: true, mode: 0o700 });
  fs.appendFileSync(path.join(brisquel.home, '.ssh', 'known_hosts'), sshd.knownHostsLines(), { mode: 0o600 });
  fs.appendFileSync(
    path.join(brisquel.home, '.ssh', 'config'),
    `Host locked\n  HostName 127.0.0.1\n  Port ${sshd.port}\n  User ${sshd.user}\n  IdentityFile ${key}\n  IdentitiesOnly yes\n  PreferredAuthentications publickey\n`,
    { mode: 0o600 },
  );
  session(brisquel, [{ shellType: 'ssh', host: 'locked' }, { shellType: 'bash', host: '' }]);
  const keyring = await startKeyring(brisquel);
  try {
    const server = await open(page, brisquel, { DBUS_SESSION_BUS_ADDRESS: keyring.bus, SSH_AUTH_SOCK: '' });
    // OpenSSH asks for the key's pass phrase in the pane; typed there, it unlocks the key and is gone.
    await expectScreen(page, 0, /Enter passphrase for key '[^']+':\s*$/m);
    await cell(page, 0).locator('.xterm-screen').click();
    await page.keyboard.type('open sesame');
    await page.keyboard.press('Enter');
    await expectScreen(page, 0, /^\$\s*$/m);
    // A local shell's password prompt: typed and answered, offered nowhere.
    await expectScreen(page, 1, /ws> /);
    await prompt(page, 1);
    await page.keyboard.type('local-5q');
    await page.keyboard.press('Enter');
    await expectScreen(page, 1, /got:\[local-5q\]/);
    await typeIn(page, 1, 'echo settled');
    await expectScreen(page, 1, /^settled$/m);
    await expect(saveDialog(page)).toHaveCount(0);
    await expect(page.getByRole('dialog')).toHaveCount(0);
    expect(server.stderr()).toContain('not a host password prompt; nothing offered');
    expect(server.stderr()).not.toContain('open sesame');
  } finally {
    keyring.stop();
  }
});
