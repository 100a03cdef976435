// The session panel and its dialogs on the real page. The host-tree commands are not in the backend
// yet, so these cases cover what stands without them: the local shell by keyboard alone, the dialogs
// and their checks, in English and Japanese.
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
  await expect(tree.getByRole('treeitem', { name: /ローカル/ })).toBeVisible();
  await page.screenshot({ path: testInfo.outputPath('panel-ja.png') });

  await remote.focus();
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
  await expect(remote).toBeFocused();
});
