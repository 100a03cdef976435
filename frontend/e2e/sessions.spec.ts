// The session panel and its dialogs on the real page: the local shell by keyboard alone, the dialogs
// and their checks in English and Japanese, and key generation and folder renames carried out by the
// real backend (with the real ssh-keygen) on a scratch ~/.ssh.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import type { Page } from '@playwright/test';
import { expect, openAccepted, test, waitForLog, type Brisquel } from './fixtures';

async function openPanel(page: Page, brisquel: Brisquel) {
  const server = await brisquel.start();
  await openAccepted(page, server);
  await expect(page.getByTestId('session-panel')).toBeVisible();
  const requirements = page.getByRole('dialog').filter({ has: page.getByTestId('missing-requirements') });
  if (await requirements.isVisible()) await requirements.getByRole('button').click();
  return server;
}

test('the local shell opens from the tree by keyboard alone', async ({ page, brisquel }) => {
  const server = await openPanel(page, brisquel);
  const tree = page.getByRole('tree', { name: 'My Servers' });
  await tree.getByRole('treeitem').first().focus();
  await page.keyboard.press('End');
  await expect(tree.getByRole('treeitem', { name: /bash/ })).toBeFocused();
  await page.keyboard.press('ArrowLeft');
  await expect(tree.getByRole('treeitem', { name: /Local/ })).toBeFocused();
  await page.keyboard.press('ArrowLeft');
  await expect(tree.getByRole('treeitem', { name: /bash/ })).toHaveCount(0);
  await page.keyboard.press('Enter');
  await page.keyboard.press('b');
  await expect(tree.getByRole('treeitem', { name: /bash/ })).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('pane-cell')).toHaveCount(1);
  await waitForLog(server, /\[App\] Terminal 0 initialized/);
});

test('the folder, host and key dialogs check their fields, in English and after a switch to Japanese', async ({ page, brisquel }, testInfo) => {
  await openPanel(page, brisquel);
  const tree = page.getByRole('tree', { name: 'My Servers' });
  const remote = tree.getByRole('treeitem', { name: /Remote/ });
  await remote.hover();
  await remote.getByRole('button', { name: 'Add folder' }).click();
  const folder = page.getByRole('dialog', { name: 'Add Folder' });
  await expect(folder.getByTestId('folder-parent-path')).toHaveText('Remote');
  await expect(folder.getByRole('button', { name: 'Save' })).toBeDisabled();
  await page.screenshot({ path: testInfo.outputPath('folder-dialog-en.png') });
  await page.keyboard.press('Escape');
  await expect(folder).toHaveCount(0);
  await page.screenshot({ path: testInfo.outputPath('panel-en.png') });

  await page.getByTestId('toolbar-settings').click();
  await page.getByTestId('settings-dialog').getByLabel('Language').selectOption('ja');
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('settings-dialog')).toHaveCount(0);
  // The panel's own names are translated too.
  const treeJa = page.getByRole('tree', { name: 'マイサーバー' });
  await expect(treeJa.getByRole('treeitem', { name: /ローカル/ })).toBeVisible();
  const remoteJa = treeJa.getByRole('treeitem', { name: /リモート/ });
  await expect(remoteJa).toBeVisible();
  await page.screenshot({ path: testInfo.outputPath('panel-ja.png') });

  await remoteJa.focus();
  await page.keyboard.press('Shift+F10');
  await page.getByRole('menuitem', { name: 'ホストを追加' }).click();
  const host = page.getByRole('dialog', { name: /ホストの追加/ });
  await host.getByRole('button', { name: '保存' }).click();
  await expect(host.getByRole('alert')).toHaveText(['ホスト名（エイリアス）は必須です', '接続先ホスト名は必須です']);
  await host.getByRole('textbox', { name: 'ホスト名（エイリアス）' }).fill('web');
  await host.getByRole('textbox', { name: /ポート/ }).fill('0');
  await host.getByRole('button', { name: '保存' }).click();
  await expect(host.getByRole('alert')).toContainText(['ポートは 1〜65535 の数値で入力してください']);
  await host.getByRole('tab', { name: 'Raw' }).click();
  await host.getByRole('textbox', { name: 'Raw' }).fill('    HostName x\n');
  await expect(host.getByRole('alert')).toHaveText('Raw テキストには Host 行が必要です');
  await expect(host.getByRole('button', { name: '保存' })).toBeDisabled();
  await page.screenshot({ path: testInfo.outputPath('host-dialog-ja.png') });
  await host.getByRole('tab', { name: 'フォーム' }).click();
  await host.getByRole('button', { name: '新しい鍵を生成' }).click();
  const keygen = page.getByRole('dialog', { name: 'SSH鍵の生成' });
  await keygen.getByLabel('パスフレーズ', { exact: true }).fill('one');
  await keygen.getByLabel('パスフレーズ（確認）').fill('two');
  await expect(keygen.getByRole('alert')).toHaveText('パスフレーズが一致しません');
  await expect(keygen.getByRole('button', { name: '生成' })).toBeDisabled();
  await page.screenshot({ path: testInfo.outputPath('key-dialog-ja.png') });
  await page.keyboard.press('Escape');
  await expect(keygen).toHaveCount(0);
  await page.keyboard.press('Escape');
  const discard = page.getByRole('dialog', { name: '変更を破棄しますか？' });
  await expect(discard).toContainText('未保存の変更があります。破棄しますか？');
  await discard.getByRole('button', { name: '破棄' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  // The focus comes back to the row the dialog was opened from.
  await expect(remoteJa).toBeFocused();
});

// Writes files below the scratch ~/.ssh (0700), creating their directories; answers that ~/.ssh.
function writeSsh(brisquel: Brisquel, files: Record<string, string>): string {
  const ssh = path.join(brisquel.home, '.ssh');
  for (const [rel, text] of Object.entries(files)) {
    const file = path.join(ssh, rel);
    fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
    fs.writeFileSync(file, text, { mode: 0o600 });
  }
  return ssh;
}

// The panel over a scratch ~/.ssh holding `files`.
async function openTree(page: Page, brisquel: Brisquel, files: Record<string, string>) {
  const ssh = writeSsh(brisquel, files);
  await openPanel(page, brisquel);
  return { ssh, tree: page.getByRole('tree', { name: 'My Servers' }) };
}

test('a key pair made from the host dialog opens only with its pass phrase; an existing pair is replaced only after a confirmation', async ({ page, brisquel }) => {
  writeSsh(brisquel, { config: 'Host web\n  HostName web.example\n' });
  await openPanel(page, brisquel);
  const remote = page.getByRole('tree', { name: 'My Servers' }).getByRole('treeitem', { name: /Remote/ });
  await remote.hover();
  await remote.getByRole('button', { name: 'Add host' }).click();
  const host = page.getByRole('dialog', { name: 'Add Host' });
  const keygen = page.getByRole('dialog', { name: 'Generate SSH Key' });
  const key = path.join(brisquel.home, '.ssh', 'id_e2e');
  const generate = async (phrase: string) => {
    await host.getByRole('button', { name: 'Generate new key' }).click();
    await keygen.getByLabel('Key name').fill('id_e2e');
    await keygen.getByLabel('Passphrase', { exact: true }).fill(phrase);
    await keygen.getByLabel('Passphrase (again)').fill(phrase);
    await keygen.getByRole('button', { name: 'Generate', exact: true }).click();
  };

  await generate('first phrase');
  await expect(keygen.getByTestId('keygen-public-key')).toHaveValue(/^ssh-ed25519 \S+ brisquel-generated\n$/);
  const first = fs.readFileSync(`${key}.pub`, 'utf8');
  expect(await keygen.getByTestId('keygen-public-key').inputValue()).toBe(first);
  expect(fs.statSync(key).mode & 0o077).toBe(0);
  const derive = (phrase: string) => execFileSync('ssh-keygen', ['-y', '-f', key], { input: `${phrase}\n`, encoding: 'utf8', stdio: ['pipe', 'pipe', 'pipe'] });
  expect(derive('first phrase').split(' ')[1]).toBe(first.split(' ')[1]);
  expect(() => derive('wrong phrase')).toThrow();
  await keygen.getByRole('button', { name: 'Use This Key' }).click();
  await expect(keygen).toHaveCount(0);

  // The same name again: the dialog asks, names both files, and only then replaces the pair.
  await generate('second phrase');
  const confirm = page.getByRole('dialog', { name: 'Overwrite Existing Key' });
  await expect(confirm.locator('b')).toHaveText(['~/.ssh/id_e2e', '~/.ssh/id_e2e.pub']);
  expect(fs.readFileSync(`${key}.pub`, 'utf8')).toBe(first);
  await confirm.getByRole('button', { name: 'Overwrite and Generate' }).click();
  await expect(keygen.getByTestId('keygen-public-key')).toHaveValue(/^ssh-ed25519 /);
  const second = fs.readFileSync(`${key}.pub`, 'utf8');
  expect(second).not.toBe(first);
  expect(derive('second phrase').split(' ')[1]).toBe(second.split(' ')[1]);
  expect(fs.readdirSync(path.dirname(key)).sort()).toEqual(['config', 'id_e2e', 'id_e2e.pub']);
});

test('renaming a folder moves its directory, its own outside key and every reference, and the tree shows the new name', async ({ page, brisquel }) => {
  const { ssh, tree } = await openTree(page, brisquel, {
    config: 'Include ~/.ssh/work/config\n\nHost root\n  HostName root.example\n  IdentityFile ~/.ssh/keys/shared\n',
    'work/config': 'Host w1\n  HostName w1.example\n  IdentityFile ~/.ssh/keys/own\n  IdentityFile ~/.ssh/keys/shared\n',
    'keys/own': 'OWN',
    'keys/own.pub': 'OWN PUB',
    'keys/shared': 'SHARED',
  });
  const folder = tree.getByRole('treeitem', { name: /work/ });
  await expect(folder).toBeVisible();
  await folder.hover();
  await folder.getByRole('button', { name: 'Rename folder' }).click();
  const dialog = page.getByRole('dialog', { name: 'Edit Folder' });
  await dialog.getByLabel('Folder name').fill('team');
  await dialog.getByRole('button', { name: 'Save' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(tree.getByRole('treeitem', { name: /team/ })).toBeVisible();
  await expect(tree.getByRole('treeitem', { name: /work/ })).toHaveCount(0);

  expect(fs.existsSync(path.join(ssh, 'work'))).toBe(false);
  expect(fs.readFileSync(path.join(ssh, 'config'), 'utf8')).toBe(
    'Include ~/.ssh/team/config\n\nHost root\n  HostName root.example\n  IdentityFile ~/.ssh/keys/shared\n',
  );
  expect(fs.readFileSync(path.join(ssh, 'team/config'), 'utf8')).toBe(
    'Host w1\n  HostName w1.example\n  IdentityFile ~/.ssh/team/own\n  IdentityFile ~/.ssh/keys/shared\n',
  );
  expect(fs.readFileSync(path.join(ssh, 'team/own'), 'utf8')).toBe('OWN');
  expect(fs.readFileSync(path.join(ssh, 'team/own.pub'), 'utf8')).toBe('OWN PUB');
  expect(fs.readFileSync(path.join(ssh, 'keys/shared'), 'utf8')).toBe('SHARED');

  // A folder cannot go below itself: the dialog offers no such parent.
  const renamed = tree.getByRole('treeitem', { name: /team/ });
  await renamed.hover();
  await renamed.getByRole('button', { name: 'Rename folder' }).click();
  const again = page.getByRole('dialog', { name: 'Edit Folder' });
  await expect(again.getByLabel('Parent folder').locator('option')).toHaveText(['Remote']);
});

test('a host saved into another folder takes its ticked key along, and every reference follows', async ({ page, brisquel }) => {
  const { ssh, tree } = await openTree(page, brisquel, {
    config: 'Include ~/.ssh/work/config ~/.ssh/other/config\n\nHost web\n  HostName web.example\n  IdentityFile ~/.ssh/keys/web_key\n',
    'work/config': 'Host w1\n  HostName w1.example\n',
    'other/config': 'Host spare\n  IdentityFile ~/.ssh/keys/web_key\n',
    'keys/web_key': 'WEB',
    'keys/web_key.pub': 'WEB PUB',
  });
  const web = tree.getByTestId('session-row-web');
  await web.hover();
  await web.getByRole('button', { name: 'Edit host' }).click();
  const host = page.getByRole('dialog', { name: 'Edit Host' });
  await host.getByRole('combobox', { name: 'Folder', exact: true }).selectOption(path.join(ssh, 'work/config'));
  await host.getByRole('button', { name: 'Save' }).click();
  const moves = page.getByRole('dialog', { name: 'Move Key Files' });
  await expect(moves.getByTestId('key-move-list')).toContainText(`${ssh}/keys/web_key`);
  await expect(moves).toContainText('This key is also used by other host settings: spare, web');
  await moves.getByRole('button', { name: 'Move and Save' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);

  expect(fs.readFileSync(path.join(ssh, 'work/web_key'), 'utf8')).toBe('WEB');
  expect(fs.readFileSync(path.join(ssh, 'work/web_key.pub'), 'utf8')).toBe('WEB PUB');
  expect(fs.existsSync(path.join(ssh, 'keys/web_key'))).toBe(false);
  expect(fs.readFileSync(path.join(ssh, 'other/config'), 'utf8')).toBe('Host spare\n  IdentityFile ~/.ssh/work/web_key\n');
  expect(fs.readFileSync(path.join(ssh, 'work/config'), 'utf8')).toMatch(/Host web\n\s+HostName web\.example\n\s+IdentityFile ~\/\.ssh\/work\/web_key/);
  expect(fs.readFileSync(path.join(ssh, 'config'), 'utf8')).not.toMatch(/Host web/);
});
