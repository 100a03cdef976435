// Failures the user sees, against the real backend in serve mode (which has no window): a file pane
// opened with "Browse File..." ends its spinner with a listing, a listing that fails shows its error in
// the pane (a missing folder, a folder the remote user may not read), and Save Log, Ctrl+S and "Save
// Checked" say in the interface language that no file dialog can be shown. Screenshots of the
// messages are kept for both languages.
import fs from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from '@playwright/test';
import { cell, expectScreen, prepareHome, typeIn } from './bashPanes';
import { expect, openAccepted, test, type Server } from './fixtures';
import { dismissRequirements, nssWrapperEnv, savedSession } from './filerSetup';
import { Sshd } from './sshd';

test.describe.configure({ timeout: 60_000 });

const tab = (page: Page, name: string): Locator => page.getByTestId('pane-tab').filter({ has: page.getByTestId('pane-name').getByText(name, { exact: true }) });

// The first bash pane from the session panel's local shell, with some output in its log.
async function openBash(page: Page, server: Server): Promise<void> {
  await openAccepted(page, server);
  await expect(page.getByTestId('workspace')).toHaveCount(1);
  await dismissRequirements(page);
  await page.getByTestId('session-row-bash').dblclick();
  await expectScreen(page, 0, /ws> /);
  await expect(page.getByTestId('session-panel')).toHaveCount(0);
  await typeIn(page, 0, 'echo logged-line');
  await expectScreen(page, 0, /^logged-line$/m);
}

async function go(pane: Locator, to: string): Promise<void> {
  await pane.getByTestId('filer-path').fill(to);
  await pane.getByTestId('filer-path').press('Enter');
}

const TEXTS = {
  en: {
    saveLog: 'Save Log...',
    saveLogFailed: 'The log could not be saved: No file dialog can be shown: this run has no window.',
    saveChecked: 'Save Checked',
    saveCheckedFailed: 'Not every log could be saved, so no pane was closed: No file dialog can be shown: this run has no window.',
    unsavedLogs: 'Unsaved Logs',
  },
  ja: {
    saveLog: 'ログを保存...',
    saveLogFailed: 'ログを保存できませんでした: ウィンドウのない実行のため、ファイルダイアログを表示できません。',
    saveChecked: 'チェックしたものを保存',
    saveCheckedFailed: '保存できなかったログがあるため、ペインは閉じていません: ウィンドウのない実行のため、ファイルダイアログを表示できません。',
    unsavedLogs: '未保存ログ',
  },
} as const;

for (const language of ['en', 'ja'] as const) {
  test(`without a window Save Log, Ctrl+S and Save Checked say why nothing was saved (${language})`, async ({ page, brisquel }, testInfo) => {
    const text = TEXTS[language];
    prepareHome(brisquel, { language });
    const server = await brisquel.start();
    await openBash(page, server);
    const failure = page.getByTestId('workspace-failure');

    // The pane menu's Save Log.
    await page.getByTestId('pane-more').first().click();
    await page.getByRole('menuitem', { name: text.saveLog }).click();
    await expect(failure).toHaveText(text.saveLogFailed);
    await page.screenshot({ path: testInfo.outputPath(`save-log-failed-${language}.png`) });
    await page.getByRole('dialog').getByRole('button', { name: 'OK' }).click();
    await expect(failure).toHaveCount(0);

    // Ctrl+S in the terminal, and the terminal gets the keys again once the message is dismissed.
    await cell(page, 0).locator('.xterm-screen').click();
    await page.keyboard.press('Control+s');
    await expect(failure).toHaveText(text.saveLogFailed);
    await page.keyboard.press('Enter');
    await expect(failure).toHaveCount(0);
    await page.keyboard.type('echo after-$((6*7))');
    await page.keyboard.press('Enter');
    await expectScreen(page, 0, /^after-42$/m);

    // Closing the pane offers its unsaved log; Save Checked cannot ask for a folder and says so, and
    // the pane stays open.
    await page.getByTestId('pane-close').first().click();
    const dialog = page.getByRole('dialog', { name: new RegExp(text.unsavedLogs) });
    await expect(dialog).toBeVisible();
    await dialog.getByRole('button', { name: text.saveChecked }).click();
    await expect(dialog.getByRole('alert')).toHaveText(text.saveCheckedFailed);
    await page.screenshot({ path: testInfo.outputPath(`save-checked-failed-${language}.png`) });
    await page.keyboard.press('Escape');
    await expect(dialog).toHaveCount(0);
    await expect(page.getByTestId('pane-cell')).toHaveCount(1);
  });
}

test('Browse File opens a local file pane whose spinner ends with the listing; a missing folder shows its error, a subfolder that cannot be listed on its row', async ({ page, brisquel }, testInfo) => {
  prepareHome(brisquel);
  const server = await brisquel.start();
  await openBash(page, server);

  await page.getByTestId('pane-more').first().click();
  await page.getByRole('menuitem', { name: 'Browse File...' }).click();
  const pane = page.getByTestId('filer-pane');
  await expect(pane).toHaveCount(1);
  await expect(pane.getByTestId('filer-path')).toHaveValue(brisquel.home);
  await expect(pane.getByTestId('filer-name').getByText('.bashrc', { exact: true })).toBeVisible();
  await expect(tab(page, 'bash:local').locator('[data-status]')).toHaveAttribute('data-status', 'Connected');

  const missing = path.join(brisquel.home, 'no-such-folder');
  await go(pane, missing);
  await expect(pane.getByTestId('filer-list-error')).toHaveText('Error: Directory does not exist');
  await expect(pane.getByText('Loading...')).toHaveCount(0);
  await page.screenshot({ path: testInfo.outputPath('listing-missing-folder-en.png') });

  // A subfolder whose own listing fails (gone since the pane listed it) stays closed with the reason
  // on its row, instead of opening as if it were empty.
  const parent = path.join(brisquel.home, 'parent');
  fs.mkdirSync(path.join(parent, 'vanishing'), { recursive: true });
  fs.writeFileSync(path.join(parent, 'vanishing', 'inner.txt'), '');
  await go(pane, parent);
  const vanishing = pane.getByTestId('filer-row').filter({ has: page.getByTestId('filer-name').getByText('vanishing', { exact: true }) });
  await expect(vanishing).toHaveCount(1);
  fs.rmSync(path.join(parent, 'vanishing'), { recursive: true });
  await vanishing.getByTestId('filer-chevron').click();
  await expect(vanishing.getByTestId('filer-row-error')).toHaveText('Directory does not exist');
  await expect(pane.getByTestId('filer-row')).toHaveCount(1);
  await page.screenshot({ path: testInfo.outputPath('subfolder-listing-failed-en.png') });
});

test('an SFTP pane shows in the pane that a folder cannot be read, in either language', async ({ page, brisquel }, testInfo) => {
  const sshd = await Sshd.start();
  test.skip(!sshd.privileged, 'a folder the remote user may not read needs the test user of a root sshd');
  try {
    sshd.writeClientHome(brisquel.home, 'web');
    savedSession(brisquel, [{ host: 'web', shellType: 'ssh', name: 'web' }]);
    const server = await brisquel.start({ env: nssWrapperEnv(brisquel) });
    await openAccepted(page, server);
    await dismissRequirements(page);
    await tab(page, 'web').getByTestId('pane-files').click();
    const pane = page.getByTestId('filer-pane');
    await expect(pane.getByTestId('filer-name').first()).toBeVisible({ timeout: 20_000 });
    await expect(tab(page, 'web:sftp').locator('[data-status]')).toHaveAttribute('data-status', 'Connected');

    // /root is root's alone; the test user logs in as itself.
    await go(pane, '/root');
    await expect(pane.getByTestId('filer-list-error')).toHaveText(/^Error: .*(Permission denied|permission denied)/, { timeout: 20_000 });
    await expect(pane.getByText('Loading...')).toHaveCount(0);
    await page.screenshot({ path: testInfo.outputPath('listing-denied-en.png') });

    await page.getByTestId('toolbar-settings').click();
    await page.getByTestId('settings-dialog').locator('.bq-settings-nav [data-section="general"]').click();
    await page.getByTestId('settings-dialog').getByLabel('Language').selectOption('ja');
    await page.keyboard.press('Escape');
    await expect(pane.getByTestId('filer-list-error')).toHaveText(/^Error: .*(Permission denied|permission denied)/);
    await page.screenshot({ path: testInfo.outputPath('listing-denied-ja.png') });
  } finally {
    await sshd.stop();
  }
});

test('every toolbar button shows its view while it is pressed, and nothing else is drawn there', async ({ page, brisquel }) => {
  prepareHome(brisquel);
  const server = await brisquel.start();
  await openAccepted(page, server);
  await expect(page.getByTestId('workspace')).toHaveCount(1);
  await dismissRequirements(page);
  // The dialogs cover the toolbar while open: Escape closes them.
  const views: Array<[string, Locator, 'button' | 'Escape']> = [
    ['toolbar-session', page.getByTestId('session-panel'), 'button'],
    ['toolbar-assistant', page.getByRole('complementary', { name: 'AI Chat' }), 'button'],
    ['toolbar-preview', page.getByRole('complementary', { name: 'File Preview' }), 'button'],
    ['toolbar-layout', page.getByTestId('layout-tab'), 'button'],
    ['toolbar-ssh-agent', page.getByTestId('ssh-agent-dialog'), 'Escape'],
    ['toolbar-settings', page.getByTestId('settings-dialog'), 'Escape'],
  ];
  const toolbar = page.getByTestId('workspace-toolbar');
  expect(await toolbar.getByRole('button').evaluateAll((bs) => bs.map((b) => (b as HTMLElement).dataset.testid))).toEqual(views.map(([id]) => id));
  for (const [id, view, closeBy] of views) {
    const button = toolbar.getByTestId(id);
    // Each press turns the button on or off, and its view comes and goes with it.
    for (let press = 0; press < 2; press++) {
      const wasOn = (await button.getAttribute('aria-pressed')) === 'true';
      if (wasOn && closeBy === 'Escape') await page.keyboard.press('Escape');
      else await button.click();
      await expect(button).toHaveAttribute('aria-pressed', String(!wasOn));
      if (wasOn) await expect(view).toHaveCount(0);
      else await expect(view).toBeVisible();
    }
  }
});
