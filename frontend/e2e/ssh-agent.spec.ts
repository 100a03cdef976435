// The SSH agent dialog against the real backend, a real ssh-agent and keys made by ssh-keygen: the
// list agrees with ssh-add, an encrypted key is added after its pass phrase is asked in the credential
// dialog, a key is removed again, and with the built-in agent ON and AUTO land in settings.json.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from '@playwright/test';
import { DEFAULT_SETTINGS, type AppSettings } from '../src/settings';
import { expect, openAccepted, test, type Brisquel } from './fixtures';
import { dismissRequirements } from './bashPanes';

test.describe.configure({ timeout: 90_000 });

function makeKeys(b: Brisquel): string {
  const ssh = path.join(b.home, '.ssh');
  fs.mkdirSync(ssh, { mode: 0o700 });
  const keygen = (name: string, passphrase: string) =>
    execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', passphrase, '-C', name, '-f', path.join(ssh, name)]);
  keygen('id_ed25519', '');
  keygen('sealed', 'open sesame');
  fs.writeFileSync(path.join(ssh, 'config'), 'Host web\n  HostName 127.0.0.1\n  IdentityFile ~/.ssh/sealed\n');
  return ssh;
}

const fingerprint = (file: string) => /SHA256:\S+/.exec(execFileSync('ssh-keygen', ['-l', '-E', 'sha256', '-f', file], { encoding: 'utf8' }))![0];
const agentList = (b: Brisquel) => {
  try {
    return execFileSync('ssh-add', ['-l', '-E', 'sha256'], { encoding: 'utf8', env: { ...process.env, SSH_AUTH_SOCK: b.agentSocket } });
  } catch (e) {
    return String((e as { stdout?: string }).stdout ?? ''); // "The agent has no identities." exits 1
  }
};
const settingsOnDisk = (b: Brisquel): AppSettings | null => {
  try {
    return JSON.parse(fs.readFileSync(path.join(b.configHome, 'brisquel', 'settings.json'), 'utf8')) as AppSettings;
  } catch {
    return null;
  }
};

// The dialog reads whole: a key's path and type each on one line inside the dialog, the filter's
// hint not cut, the close button apart from the title.
async function expectReadable(dialog: Locator, row: Locator): Promise<void> {
  const box = (await dialog.boundingBox())!;
  for (const id of ['agent-key-path', 'agent-key-type']) {
    const word = row.getByTestId(id);
    expect(await word.evaluate((el) => el.getClientRects().length), `${id} on one line`).toBe(1);
    const at = (await word.boundingBox())!;
    expect(at.x + at.width, `${id} inside the dialog`).toBeLessThanOrEqual(box.x + box.width);
  }
  await expect(row.getByTestId('agent-key-path')).toHaveText(/^~\/\.ssh\/id_ed25519$/);
  const filter = dialog.getByRole('searchbox', { name: 'Filter identity keys' });
  const room = await filter.evaluate((el: HTMLInputElement) => {
    const style = getComputedStyle(el);
    const context = document.createElement('canvas').getContext('2d')!;
    context.font = style.font;
    const free = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    return free - context.measureText(el.placeholder).width;
  });
  expect(room, 'the filter shows its whole hint').toBeGreaterThanOrEqual(0);
  const title = (await dialog.getByText('SSH Agent', { exact: true }).boundingBox())!;
  const close = (await dialog.getByRole('button', { name: 'Close' }).boundingBox())!;
  expect(close.x - (title.x + title.width), 'the close button stands apart from the title').toBeGreaterThanOrEqual(16);
}

async function openDialog(page: Page) {
  await expect(page.getByTestId('workspace')).toBeVisible();
  await dismissRequirements(page);
  await page.getByTestId('toolbar-ssh-agent').click();
  const dialog = page.getByRole('dialog', { name: 'SSH Agent' });
  await expect(dialog.getByTestId('agent-key-row')).toHaveCount(2);
  return dialog;
}

test('the system agent: keys listed with their fingerprints, an encrypted one added after its pass phrase, one removed', async ({ page, brisquel }, testInfo) => {
  const ssh = makeKeys(brisquel);
  const server = await brisquel.start();
  await openAccepted(page, server);
  const dialog = await openDialog(page);
  const row = (name: string) => dialog.getByTestId('agent-key-row').filter({ hasText: `~/.ssh/${name}` });
  await expect(row('sealed')).toContainText(fingerprint(path.join(ssh, 'sealed')));
  await expect(row('sealed')).toContainText('web');
  await expect(row('id_ed25519')).toContainText(fingerprint(path.join(ssh, 'id_ed25519')));
  await page.screenshot({ path: testInfo.outputPath('ssh-agent-dialog.png') });
  await expectReadable(dialog, row('id_ed25519'));

  // "sha" searches the fingerprints.
  const filter = dialog.getByRole('searchbox', { name: 'Filter identity keys' });
  await filter.fill(fingerprint(path.join(ssh, 'sealed')).slice(0, 14).toLowerCase());
  await expect(dialog.getByTestId('agent-key-row')).toHaveCount(1);
  await filter.fill('');

  // The encrypted key: its pass phrase is asked in the credential dialog, then ssh-add lists it.
  await row('sealed').getByRole('switch', { name: /^ON / }).click();
  const ask = page.getByRole('dialog', { name: 'SSH authentication' });
  await expect(ask).toContainText('sealed');
  await expect(ask).not.toContainText('Wrong');
  // Until the agent has the key, the row says it is being added.
  await expect(row('sealed').getByRole('status')).toHaveText('Adding to the agent…');
  await expect(row('sealed')).toHaveAttribute('aria-busy', 'true');
  // A wrong one brings the question back empty, saying the last answer was wrong.
  await ask.locator('input[type="password"]').fill('open sesame?');
  await ask.getByRole('button', { name: 'Authenticate' }).click();
  await expect(ask).toContainText(`Wrong passphrase for private key ${path.join(ssh, 'sealed')}, attempt 2 of 3`);
  await expect(ask.locator('input[type="password"]')).toHaveValue('');
  await ask.locator('input[type="password"]').fill('open sesame');
  await ask.getByRole('button', { name: 'Authenticate' }).click();
  await expect(row('sealed').getByRole('switch', { name: /^ON / })).toBeChecked();
  await expect(row('sealed').getByRole('status')).toHaveCount(0);
  expect(agentList(brisquel)).toContain(fingerprint(path.join(ssh, 'sealed')));

  await row('id_ed25519').getByRole('switch', { name: /^ON / }).click();
  await expect(row('id_ed25519').getByRole('switch', { name: /^ON / })).toBeChecked();
  expect(agentList(brisquel)).toContain(fingerprint(path.join(ssh, 'id_ed25519')));

  // Removing takes it out again; a reload reads the agent anew.
  await row('sealed').getByRole('switch', { name: /^ON / }).click();
  await expect(row('sealed').getByRole('switch', { name: /^ON / })).not.toBeChecked();
  expect(agentList(brisquel)).not.toContain(fingerprint(path.join(ssh, 'sealed')));
  await dialog.getByRole('button', { name: 'Reload' }).click();
  await expect(row('id_ed25519').getByRole('switch', { name: /^ON / })).toBeChecked();
  await expect(row('sealed').getByRole('switch', { name: /^AUTO / })).toBeDisabled();
  expect(server.stderr()).not.toContain('open sesame');

  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
});

test('the built-in agent: ON and AUTO are kept in settings.json, in Japanese too', async ({ page, brisquel }, testInfo) => {
  const ssh = makeKeys(brisquel);
  const dir = path.join(brisquel.configHome, 'brisquel');
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(dir, 'settings.json'), JSON.stringify({ ...DEFAULT_SETTINGS, agent_backend: 'builtin', language: 'ja' }));
  const server = await brisquel.start();
  await openAccepted(page, server);
  await expect(page.getByTestId('workspace')).toBeVisible();
  await dismissRequirements(page);
  await page.getByTestId('toolbar-ssh-agent').click();
  const dialog = page.getByRole('dialog', { name: 'SSHエージェント' });
  await expect(dialog.getByText('Builtin Agentは有効にしたIdentityFileを接続時に読み込み、接続終了時にメモリから破棄します。')).toBeVisible();
  const row = (name: string) => dialog.getByTestId('agent-key-row').filter({ hasText: `~/.ssh/${name}` });
  await row('id_ed25519').getByRole('switch', { name: /^ON / }).click();
  await expect.poll(() => settingsOnDisk(brisquel)?.builtin_agent_enabled_identity_files).toEqual([path.join(ssh, 'id_ed25519')]);
  await row('sealed').getByRole('switch', { name: /^AUTO / }).click();
  await expect.poll(() => settingsOnDisk(brisquel)?.builtin_agent_auto_identity_files).toEqual([path.join(ssh, 'sealed')]);
  // AUTO on locks the row's ON switch.
  await expect(row('sealed').getByRole('switch', { name: /^ON / })).toBeDisabled();
  await page.screenshot({ path: testInfo.outputPath('ssh-agent-dialog-ja.png') });
  await row('id_ed25519').getByRole('switch', { name: /^ON / }).click();
  await expect.poll(() => settingsOnDisk(brisquel)?.builtin_agent_enabled_identity_files).toEqual([]);
  expect(agentList(brisquel)).not.toContain('SHA256');
});
