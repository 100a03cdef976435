// Saved passwords at a real bash prompt, with a real keyring of the test's own: typed and saved, then
// offered at the next prompt and typed in again, never offered twice, listed and deleted in the
// settings; and nothing offered while saving is off.
import fs from 'node:fs';
import path from 'node:path';
import type { Page } from '@playwright/test';
import { expect, test, type Brisquel } from './fixtures';
import { cell, expectScreen, openFirstBash, prepareHome, screenText, typeIn } from './bashPanes';
import { startKeyring } from './keyring';

test.describe.configure({ timeout: 120_000 });

// The prompt's text is put together by the shell: the echo of the typed command must not look like a
// password prompt itself.
const READ = `P=Pass; read -s -p "\${P}word: " REPLY; echo; echo "got:[$REPLY]"`;
const saveDialog = (page: Page) => page.getByRole('dialog', { name: 'パスワードを保存' });
const suggestions = (page: Page) => cell(page, 0).getByRole('listbox');
const gotCount = async (page: Page, text: string) => (await screenText(page, 0)).split(`got:[${text}]`).length - 1;

async function prompt(page: Page): Promise<void> {
  await typeIn(page, 0, READ);
  await expectScreen(page, 0, /^Password:\s*$/m);
}

// A shell prompt that ends its line: the detector reports a password prompt once until a line end
// follows it, so a prompt line without one ("ws> ") would keep the last password prompt standing and
// hide the next one (as it does for a real shell prompt).
function promptEndingInALineEnd(b: Brisquel): void {
  prepareHome(b);
  const rc = `PS1='ws> \\n'\nunset PROMPT_COMMAND\nHISTFILE=/dev/null\n`;
  for (const f of ['.bashrc', '.bash_profile']) fs.writeFileSync(path.join(b.home, f), rc);
}

test('a password typed at a prompt is saved, offered again, typed in by choice, and deleted in the settings', async ({ page, brisquel }, testInfo) => {
  promptEndingInALineEnd(brisquel);
  const keyring = await startKeyring(brisquel);
  try {
    const server = await brisquel.start({ env: { DBUS_SESSION_BUS_ADDRESS: keyring.bus } });
    await openFirstBash(page, server);

    // Typed, Enter: the save dialog names the local target with port 0.
    await prompt(page);
    await page.keyboard.type('tiger-7x');
    await page.keyboard.press('Enter');
    await expect(saveDialog(page)).toBeVisible();
    await expect(saveDialog(page)).toContainText(/^.*bash \/ \S+ \/ ポート 0 のパスワードを保存しますか？/);
    await page.screenshot({ path: testInfo.outputPath('save-password-dialog.png') });
    await saveDialog(page).getByRole('button', { name: '保存' }).click();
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
    const row = settings.getByRole('row').filter({ hasText: 'bash' });
    await expect(row.getByRole('cell')).toHaveText(['bash', /\S+/, '-', '1', 'Delete']);
    await page.screenshot({ path: testInfo.outputPath('saved-passwords-table.png') });
    await row.getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('dialog', { name: 'Delete Passwords' }).getByRole('button', { name: 'Delete' }).click();
    await expect(settings.getByText('No saved passwords')).toBeVisible();
  } finally {
    fs.writeFileSync(testInfo.outputPath('stderr.txt'), brisquel.logs());
    keyring.stop();
  }
});
