// The built-in SSH client's questions as the user meets them: panes under the builtin terminal
// backend connect to a test sshd and ask, through the page's dialogs, to trust a host key, for a key's
// pass phrase or for a password. The panes need the root sshd (PTYs, password logins).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from '@playwright/test';
import { expect, openAccepted, test, type Brisquel, type Server } from './fixtures';
import { dismissRequirements, screenText } from './bashPanes';
import { Sshd, SSHD_PASSWORD } from './sshd';
import { DEFAULT_SETTINGS } from '../src/settings';

// A saved session of ssh panes side by side that reconnect at start, under the builtin backend.
// The panes are named as their aliases unless `names` says otherwise.
function builtinSession(b: Brisquel, aliases: string[], more: Record<string, unknown> = {}, names: string[] = aliases): void {
  const dir = path.join(b.configHome, 'brisquel');
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const panes = aliases.map((host, id) => ({ id, host, shellType: 'ssh', name: names[id], baseName: names[id], serializedContent: '', wasConnected: true }));
  const session = { panes, gridConfig: { pane_ids: panes.map((p) => p.id), rows: 1, cols: panes.length }, layoutMode: 'grid' };
  fs.writeFileSync(path.join(dir, 'session.json'), JSON.stringify(session), { mode: 0o600 });
  const settings = { ...DEFAULT_SETTINGS, terminal_backend: 'builtin', restore_on_startup: true, confirm_on_close_pane: false, ...more };
  fs.writeFileSync(path.join(dir, 'settings.json'), JSON.stringify(settings), { mode: 0o600 });
}

function appendConfig(b: Brisquel, text: string): void {
  const ssh = path.join(b.home, '.ssh');
  fs.mkdirSync(ssh, { recursive: true, mode: 0o700 });
  fs.appendFileSync(path.join(ssh, 'config'), text, { mode: 0o600 });
}

const knownHosts = (b: Brisquel): string => path.join(b.home, '.ssh', 'known_hosts');
const hostKeyDialog = (page: Page) => page.getByRole('dialog', { name: 'Verify SSH host key' });
const authDialog = (page: Page) => page.getByRole('dialog', { name: 'SSH authentication' });

// "SHA256:…" of a public key file, as ssh-keygen prints it.
function fingerprint(publicKeyFile: string): string {
  return execFileSync('ssh-keygen', ['-lf', publicKeyFile], { encoding: 'utf8' }).split(' ')[1];
}

async function open(page: Page, brisquel: Brisquel): Promise<Server> {
  const server = await brisquel.start();
  await openAccepted(page, server);
  await expect(page.getByTestId('workspace')).toHaveCount(1);
  await dismissRequirements(page);
  return server;
}

// The page open on one pane to `web`, whose host key is not known yet: its question is showing.
async function openAtHostKeyQuestion(page: Page, brisquel: Brisquel): Promise<{ server: Server; dialog: Locator }> {
  sshd.writeClientHome(brisquel.home, 'web', { knownHosts: false });
  builtinSession(brisquel, ['web']);
  const server = await open(page, brisquel);
  const dialog = hostKeyDialog(page);
  await expect(dialog).toBeVisible({ timeout: 20_000 });
  return { server, dialog };
}

async function expectPane(page: Page, id: number, pattern: RegExp): Promise<void> {
  await expect.poll(() => screenText(page, id), { message: `pane ${id} shows ${pattern}`, timeout: 20_000 }).toMatch(pattern);
}

const shellPrompt = /^\$ /m;

let sshd: Sshd;
test.beforeEach(async () => {
  sshd = await Sshd.start();
  test.skip(!sshd.privileged, 'built-in panes need PTYs and password logins: the root sshd (run as root)');
});
test.afterEach(async () => {
  await sshd.stop();
});

test("an unknown host key shows ssh-keygen's fingerprint; Enter trusts nothing, Escape refuses", async ({ page, brisquel }) => {
  const { dialog } = await openAtHostKeyQuestion(page, brisquel);
  // The alias it asks for comes first; the pane has the alias's name, so that is all it says.
  await expect(dialog.locator('.bq-host-key > div')).toHaveText(['web', `127.0.0.1:${sshd.port}`, 'ssh-ed25519', fingerprint(sshd.hostKeyPub('ed25519'))]);
  await expect(dialog.locator('strong')).toHaveText(fingerprint(sshd.hostKeyPub('ed25519')));
  // Enter is meant for a terminal as often as not: it answers nothing (had it trusted the key, the
  // pane would connect and the Escape below would find no question to refuse).
  await page.keyboard.press('Enter');
  await expect(dialog).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(dialog).toBeHidden();
  await expectPane(page, 0, /\[Builtin SSH\] SSH route 1\/1 \(web\): /);
  expect(fs.existsSync(knownHosts(brisquel))).toBe(false);
});

// Several aliases may share one address: the question names the alias, and the pane whose name differs.
test('the host-key question names the alias it is for and the pane asking', async ({ page, brisquel }) => {
  sshd.writeClientHome(brisquel.home, 'web', { knownHosts: false });
  builtinSession(brisquel, ['web'], {}, ['staging']);
  await open(page, brisquel);
  const dialog = hostKeyDialog(page);
  await expect(dialog).toBeVisible({ timeout: 20_000 });
  await expect(dialog.locator('.bq-host-key > div').first()).toHaveText('web (pane staging)');
  await expect(dialog.locator('.bq-host-key > div').nth(1)).toHaveText(`127.0.0.1:${sshd.port}`);
  await dialog.getByRole('button', { name: 'Trust and connect' }).click();
  await expect(dialog).toBeHidden();
  await expectPane(page, 0, shellPrompt);
});

test('trusting a host key with a click connects and the host lands in known_hosts', async ({ page, brisquel }) => {
  const { dialog } = await openAtHostKeyQuestion(page, brisquel);
  await dialog.getByRole('button', { name: 'Trust and connect' }).click();
  await expect(dialog).toBeHidden();
  await expectPane(page, 0, shellPrompt);
  const found = execFileSync('ssh-keygen', ['-F', `[127.0.0.1]:${sshd.port}`, '-f', knownHosts(brisquel)], { encoding: 'utf8' });
  expect(found).toContain(fs.readFileSync(sshd.hostKeyPub('ed25519'), 'utf8').split(' ')[1]);
  // The new file starts with the host's line: no blank first line.
  expect(found).toContain('found: line 1 ');
  expect(fs.readFileSync(knownHosts(brisquel), 'utf8')).toMatch(/^\[127\.0\.0\.1\]:/);
});

test('a key file that is no key is passed over with one line, and the next key logs in without a question', async ({ page, brisquel }) => {
  sshd.writeClientHome(brisquel.home, 'web');
  const junk = path.join(brisquel.home, '.ssh', 'id_junk');
  fs.writeFileSync(junk, 'notes, not a key\n', { mode: 0o600 });
  appendConfig(brisquel, `Host keys\n  HostName 127.0.0.1\n  Port ${sshd.port}\n  User ${sshd.user}\n  IdentityFile ${junk}\n  IdentityFile ${sshd.clientKey}\n  IdentitiesOnly yes\n`);
  builtinSession(brisquel, ['keys']);
  await open(page, brisquel);
  await expectPane(page, 0, shellPrompt);
  expect(await screenText(page, 0)).toContain(`[Builtin SSH] Key file ${junk} skipped: invalid format`);
  await expect(authDialog(page)).toHaveCount(0);
});

test("a login the server ends fails the pane at once with the server's words", async ({ page, brisquel }) => {
  const strict = await Sshd.start({ configLines: ['MaxAuthTries 2'] });
  try {
    strict.writeClientHome(brisquel.home, 'web');
    const keys = [0, 1, 2].map((i) => path.join(brisquel.tmpDir, `wk${i}`));
    for (const key of keys) execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', key]);
    const files = [...keys, strict.clientKey].map((k) => `  IdentityFile ${k}\n`).join('');
    appendConfig(brisquel, `Host counted\n  HostName 127.0.0.1\n  Port ${strict.port}\n  User ${strict.user}\n${files}  IdentitiesOnly yes\n`);
    builtinSession(brisquel, ['counted']);
    await open(page, brisquel);
    await expectPane(page, 0, /The server ended the login: Too many authentication failures/);
    await expect(authDialog(page)).toHaveCount(0);
  } finally {
    await strict.stop();
  }
});

test('a host known by a key of another type says which key is known, not that the host is new', async ({ page, brisquel }) => {
  // The server keeps its ed25519 key to itself; known_hosts holds only that one, hashed.
  const ecdsaOnly = await Sshd.start({ configLines: ['HostKeyAlgorithms ecdsa-sha2-nistp256'] });
  try {
    ecdsaOnly.writeClientHome(brisquel.home, 'web', { knownHosts: false });
    fs.writeFileSync(knownHosts(brisquel), ecdsaOnly.knownHostsLines().split('\n')[0] + '\n', { mode: 0o600 });
    execFileSync('ssh-keygen', ['-q', '-H', '-f', knownHosts(brisquel)], { stdio: 'ignore' });
    fs.rmSync(`${knownHosts(brisquel)}.old`, { force: true });
    builtinSession(brisquel, ['web']);
    await open(page, brisquel);
    const dialog = hostKeyDialog(page);
    await expect(dialog).toBeVisible({ timeout: 20_000 });
    await expect(dialog).toContainText('ecdsa-sha2-nistp256');
    await expect(dialog.locator('strong')).toHaveText(fingerprint(ecdsaOnly.hostKeyPub('ecdsa')));
    const known = dialog.getByRole('alert');
    await expect(known).toContainText('already known by a key of another type');
    await expect(known).toContainText(`Known: ssh-ed25519 ${fingerprint(ecdsaOnly.hostKeyPub('ed25519'))} (${knownHosts(brisquel)}, line 1)`);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect(dialog).toBeHidden();
    await expectPane(page, 0, /The SSH host key was rejected/);
  } finally {
    await ecdsaOnly.stop();
  }
});

test('cancelling the host-key question fails the pane with the refusal', async ({ page, brisquel }) => {
  const { server, dialog } = await openAtHostKeyQuestion(page, brisquel);
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await expect(dialog).toBeHidden();
  await expectPane(page, 0, /\[Builtin SSH\] SSH route 1\/1 \(web\): The SSH host key was rejected/);
  await expect.poll(() => server.stderr()).toContain('The SSH host key was rejected');
  expect(fs.existsSync(knownHosts(brisquel))).toBe(false);
});

test("an encrypted key's pass phrase logs in through the dialog", async ({ page, brisquel }) => {
  sshd.writeClientHome(brisquel.home, 'web');
  const key = path.join(brisquel.tmpDir, 'locked_key');
  execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', 'open sesame', '-f', key]);
  sshd.authorize(`${key}.pub`);
  appendConfig(brisquel, `Host locked\n  HostName 127.0.0.1\n  Port ${sshd.port}\n  User ${sshd.user}\n  IdentityFile ${key}\n  IdentitiesOnly yes\n  PreferredAuthentications publickey\n`);
  builtinSession(brisquel, ['locked']);
  const server = await open(page, brisquel);
  const dialog = authDialog(page);
  await expect(dialog).toBeVisible({ timeout: 20_000 });
  await expect(dialog).toContainText(`${sshd.user}@127.0.0.1:${sshd.port}`);
  // The question names the alias it is for; its pane has the alias's name, which is not said twice.
  expect((await dialog.locator('.bq-input-dialog-label').textContent())?.split('\n')[0]).toBe('locked');
  const field = dialog.locator('input[type="password"]');
  await expect(field).toBeFocused();
  await expect(field).toHaveValue('');
  await page.keyboard.type('open sesame');
  await page.keyboard.press('Enter');
  await expect(dialog).toBeHidden();
  await expectPane(page, 0, shellPrompt);
  expect(server.stderr()).not.toContain('open sesame');
});

for (const [language, title, first, wrong, authenticate] of [
  ['en', 'SSH authentication', 'SSH password', 'Wrong password, attempt 2 of 3', 'Authenticate'],
  ['ja', 'SSH認証', 'SSHパスワード', 'パスワードが違います (3回中2回目)', '認証'],
] as const) {
  test(`a password-only user logs in through the dialog, told of a wrong answer (${language})`, async ({ page, brisquel }) => {
    sshd.writeClientHome(brisquel.home, 'web');
    appendConfig(brisquel, `Host pw\n  HostName 127.0.0.1\n  Port ${sshd.port}\n  User ${sshd.user}\n  PreferredAuthentications password\n`);
    builtinSession(brisquel, ['pw'], { language });
    const server = await open(page, brisquel);
    const dialog = page.getByRole('dialog', { name: title });
    await expect(dialog).toBeVisible({ timeout: 20_000 });
    await expect(dialog).toContainText(first);
    await expect(dialog).not.toContainText(wrong);
    await dialog.locator('input[type="password"]').fill('not-the-password');
    await dialog.getByRole('button', { name: authenticate }).click();
    // The next question says the answer was wrong and which attempt this is.
    await expect(dialog).toContainText(wrong);
    if (language === 'en') expect(await dialog.textContent()).not.toMatch(/[\u3000-\u30ff\u3400-\u9fff\uff00-\uffef]/);
    await expect(dialog.locator('input[type="password"]')).toHaveValue('');
    await dialog.locator('input[type="password"]').fill(SSHD_PASSWORD);
    await dialog.getByRole('button', { name: authenticate }).click();
    await expect(dialog).toBeHidden();
    await expectPane(page, 0, shellPrompt);
    expect(server.stderr()).not.toContain(SSHD_PASSWORD);
    expect(server.stderr()).not.toContain('not-the-password');
  });
}

test('two panes asking at once are asked one after the other', async ({ page, brisquel }) => {
  const second = await Sshd.start();
  try {
    sshd.writeClientHome(brisquel.home, 'one', { knownHosts: false });
    second.writeClientHome(brisquel.home, 'two', { knownHosts: false });
    builtinSession(brisquel, ['one', 'two']);
    await open(page, brisquel);
    const dialog = hostKeyDialog(page);
    await expect(dialog).toBeVisible({ timeout: 20_000 });
    await expect(dialog).toHaveCount(1);
    const ports = [sshd.port, second.port];
    const firstText = (await dialog.textContent()) ?? '';
    const first = ports.find((p) => firstText.includes(`127.0.0.1:${p}`));
    expect(first).toBeDefined();
    await dialog.getByRole('button', { name: 'Trust and connect' }).click();
    const other = ports.find((p) => p !== first)!;
    await expect(dialog).toContainText(`127.0.0.1:${other}`);
    await expect(dialog).toHaveCount(1);
    await dialog.getByRole('button', { name: 'Trust and connect' }).click();
    await expect(dialog).toBeHidden();
    await expectPane(page, 0, shellPrompt);
    await expectPane(page, 1, shellPrompt);
  } finally {
    await second.stop();
  }
});

test('answering a question whose pane was closed shows no error', async ({ page, brisquel }) => {
  const { server, dialog } = await openAtHostKeyQuestion(page, brisquel);
  // The pane's close button lies under the question's backdrop; the pane goes as a command would take it.
  await page.locator('[data-pane-id="0"] [data-testid="pane-close"]').first().dispatchEvent('click');
  await expect(page.locator('[data-testid="pane-cell"][data-pane-id="0"]')).toHaveCount(0);
  await sshd.waitForLog('Connection closed by');
  await dialog.getByRole('button', { name: 'Trust and connect' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  expect(fs.existsSync(knownHosts(brisquel))).toBe(false);
  expect(server.stderr()).not.toMatch(/\[frontend\].*(respond_builtin|Unhandled|Error:)/);
});
