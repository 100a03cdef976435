// The settings dialog against the real backend: its sections in both languages, changes written to
// settings.json and kept across a restart, clamped numbers, rule ids, Escape, the installed fonts and
// the licence lists of the about box.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from '@playwright/test';
import { test, expect, freePort, openAccepted, type Brisquel, type Server } from './fixtures';
import type { AppSettings } from '../src/settings';
import { SECTION_TITLES } from '../src/settings/dialog/testSections';

const here = path.dirname(fileURLToPath(import.meta.url));

function settingsFile(b: Brisquel): string {
  return path.join(b.configHome, 'brisquel', 'settings.json');
}

function readSettings(b: Brisquel): AppSettings | null {
  try {
    return JSON.parse(fs.readFileSync(settingsFile(b), 'utf8')) as AppSettings;
  } catch {
    return null;
  }
}

// Waits until settings.json on disk satisfies the check, and returns it.
async function expectOnDisk(b: Brisquel, check: (s: AppSettings) => boolean, what: string): Promise<AppSettings> {
  await expect.poll(() => {
    const s = readSettings(b);
    return s !== null && check(s);
  }, { message: `settings.json: ${what}` }).toBe(true);
  return readSettings(b)!;
}

async function openSettings(page: Page, server: Server): Promise<void> {
  await openAccepted(page, server);
  await expect(page.getByTestId('workspace')).toBeVisible();
  const requirements = page.getByRole('dialog', { name: 'Required Program Check' });
  if (await requirements.isVisible()) await requirements.getByRole('button', { name: 'OK' }).click();
  await page.getByTestId('toolbar-settings').click();
  await expect(page.getByTestId('settings-dialog')).toBeVisible();
}

const dialog = (page: Page) => page.getByTestId('settings-dialog');
const show = (page: Page, section: string) => dialog(page).locator(`.bq-settings-nav [data-section="${section}"]`).click();
const sectionTitle = (page: Page) => dialog(page).getByRole('heading', { level: 2 });


test('every section shows in English and, after choosing Japanese, in Japanese', async ({ page, brisquel }, testInfo) => {
  // No keyring: the saved passwords cannot be listed.
  const server = await brisquel.start({ env: { DBUS_SESSION_BUS_ADDRESS: '' } });
  await openSettings(page, server);
  await expect(dialog(page).locator('.bq-settings-title')).toHaveText('Settings');
  for (const [id, en] of SECTION_TITLES) {
    await show(page, id);
    await expect(sectionTitle(page)).toHaveText(en);
    await page.screenshot({ path: testInfo.outputPath(`settings-${id}-en.png`) });
  }
  await expect(dialog(page).getByText('No saved passwords')).toHaveCount(0);
  await expectBuiltinClientsNamedPlainly(page);

  await show(page, 'general');
  await dialog(page).getByLabel('Language').selectOption('ja');
  await expect(dialog(page).locator('.bq-settings-title')).toHaveText('設定');
  await expectOnDisk(brisquel, (s) => s.language === 'ja', 'language ja');
  expect(await page.evaluate(() => localStorage.getItem('lang'))).toBe('ja');
  for (const [id, , ja] of SECTION_TITLES) {
    await show(page, id);
    await expect(sectionTitle(page)).toHaveText(ja);
    await page.screenshot({ path: testInfo.outputPath(`settings-${id}-ja.png`) });
  }
  await expectBuiltinClientsNamedPlainly(page);
  // Descriptive theme names are translated; names of products stay as they are.
  await show(page, 'appearance-common');
  const themes = dialog(page).locator('select').first();
  await expect(themes.locator('option', { hasText: 'デフォルト ダーク' })).toHaveCount(1);
  await expect(themes.locator('option', { hasText: 'VS Code Dark+' })).toHaveCount(1);
  await expect(themes.locator('option', { hasText: 'Default Dark' })).toHaveCount(0);
  // Without a keyring the saved-password table says it could not read the list, never that there are none.
  await show(page, 'terminal-passwords');
  await expect(dialog(page).getByRole('alert')).toHaveText(/^保存済みパスワードを読み込めませんでした: .+再試行$/);
  await expect(dialog(page).getByText('保存済みパスワードはありません')).toHaveCount(0);
  await page.screenshot({ path: testInfo.outputPath('settings-passwords-ja.png') });
});

// The built-in clients are built: their options carry their names alone, in either language.
async function expectBuiltinClientsNamedPlainly(page: Page): Promise<void> {
  for (const [section, name] of [['terminal-common', 'Builtin SSH'], ['file-transfer', 'Builtin SFTP']] as const) {
    await show(page, section);
    const options = dialog(page).locator('.bq-settings-content option');
    await expect(options.filter({ hasText: name })).toHaveText([name]);
    await expect(options.filter({ hasText: /coming soon|準備中/ })).toHaveCount(0);
  }
}

test('changes reach settings.json at once and survive a restart', async ({ page, brisquel }) => {
  const port = await freePort();
  const first = await brisquel.start({ port });
  await openSettings(page, first);

  await dialog(page).getByLabel('Confirm before closing pane').uncheck({ force: true });
  await expectOnDisk(brisquel, (s) => s.confirm_on_close_pane === false, 'confirm_on_close_pane off');

  await show(page, 'appearance-terminal');
  await dialog(page).getByLabel('Terminal Theme').selectOption('nord');
  await expectOnDisk(brisquel, (s) => s.terminal_theme === 'nord' && s.theme_color_terminal_bg === '#2e3440', 'terminal theme nord');
  await dialog(page).getByRole('button', { name: 'Increase' }).click();
  await expectOnDisk(brisquel, (s) => s.font_size === 17, 'font_size 17');

  await show(page, 'appearance-common');
  await dialog(page).getByLabel(/^Text Color/).click();
  await page.getByTestId('color-popover').getByRole('button', { name: '#e74c3c' }).click();
  const afterColour = await expectOnDisk(brisquel, (s) => s.theme_color_text === '#e74c3c', 'text colour');
  expect(afterColour.app_theme).toBe('custom');
  // The page takes the colour at once.
  await expect(page.locator('.bq-app')).toHaveCSS('--color-text', '#e74c3c');

  await show(page, 'file-transfer');
  await dialog(page).getByLabel('Concurrent uploads').fill('5');
  const before = await expectOnDisk(brisquel, (s) => s.transfer_max_parallel === 5, 'transfer_max_parallel 5');
  // Every other key came through unchanged: the record is sent whole.
  expect(Object.keys(before)).toHaveLength(42);
  expect(before.confirm_on_close_pane).toBe(false);
  expect(before.font_size).toBe(17);

  await first.stop();
  const second = await brisquel.start({ port });
  const again = await page.context().newPage();
  await openSettings(again, second);
  await expect(dialog(again).getByLabel('Confirm before closing pane')).not.toBeChecked();
  await show(again, 'appearance-terminal');
  await expect(dialog(again).getByLabel('Terminal Theme')).toHaveValue('nord');
  await expect(dialog(again).getByLabel('Font Size')).toHaveValue('17');
  await show(again, 'appearance-common');
  await expect(dialog(again).getByLabel('App Theme')).toHaveValue('custom');
  await show(again, 'file-transfer');
  await expect(dialog(again).getByLabel('Concurrent uploads')).toHaveValue('5');
  expect(readSettings(brisquel)).toEqual(before);
});

test('a typed number outside its range is clamped at the keystroke', async ({ page, brisquel }) => {
  const server = await brisquel.start();
  await openSettings(page, server);
  await show(page, 'appearance-common');
  const size = dialog(page).getByLabel('Font Size');
  await size.fill('');
  await size.pressSequentially('1');
  await expectOnDisk(brisquel, (s) => s.ui_font_size === 10, 'ui_font_size raised to 10');
  await expect(size).toHaveValue('10');
  await size.fill('999');
  await expectOnDisk(brisquel, (s) => s.ui_font_size === 24, 'ui_font_size lowered to 24');
  await expect(page.locator('.bq-app')).toHaveCSS('--font-size', '24px');

  await show(page, 'terminal-common');
  const buffer = dialog(page).getByLabel('PTY read buffer size');
  await buffer.fill('70000');
  await expectOnDisk(brisquel, (s) => s.pty_read_buffer_size === 65536, 'pty_read_buffer_size 65536');
  await buffer.fill('0');
  await expectOnDisk(brisquel, (s) => s.pty_read_buffer_size === 1, 'pty_read_buffer_size 1');
});

test('two quick clicks on Add give two rules with increasing ids', async ({ page, brisquel }) => {
  const server = await brisquel.start();
  await openSettings(page, server);
  await show(page, 'terminal-replace');
  // Two clicks in one go, before the page has drawn the first new row.
  await dialog(page)
    .getByRole('button', { name: '＋ Add' })
    .evaluate((button: HTMLElement) => {
      button.click();
      button.click();
    });
  const s = await expectOnDisk(brisquel, (x) => x.replace_rules.length === 2, 'two rules');
  const [a, b] = s.replace_rules;
  expect(a.id).toBeGreaterThan(0);
  expect(b.id).toBeGreaterThan(a.id);
  expect(a).toMatchObject({ from: '', to: '', use_regex: false, enabled: true });

  await dialog(page).getByLabel('From').nth(1).fill('secret');
  await dialog(page).getByLabel('To').nth(1).fill('******');
  await expectOnDisk(brisquel, (x) => x.replace_rules[1]?.from === 'secret' && x.replace_rules[1]?.to === '******', 'rule edited');
});

test('Escape closes the dialog, also from inside a field', async ({ page, brisquel }) => {
  const server = await brisquel.start();
  await openSettings(page, server);
  await show(page, 'llm-input');
  await dialog(page).getByLabel('OpenAI-compatible Base URL').click();
  await page.keyboard.press('Escape');
  await expect(dialog(page)).toHaveCount(0);
  // It opens again on the General section.
  await page.getByTestId('toolbar-settings').click();
  await expect(sectionTitle(page)).toHaveText('General');
  await dialog(page).getByRole('button', { name: 'Close' }).click();
  await expect(dialog(page)).toHaveCount(0);
});

test('the font picker lists the fontconfig families and stores the one chosen', async ({ page, brisquel }) => {
  const families = [
    ...new Set(
      execFileSync('fc-list', ['--format', '%{family[0]}\n'], { encoding: 'utf8' })
        .split('\n')
        .map((l) => l.trim())
        .filter(Boolean),
    ),
  ];
  expect(families.length).toBeGreaterThan(0);
  const pick = families.find((f) => /dejavu sans mono/i.test(f)) ?? families[0];

  const server = await brisquel.start();
  await openSettings(page, server);
  await show(page, 'appearance-terminal');
  const field = dialog(page).getByLabel('Font Family');
  await field.click();
  const list = page.getByTestId('font-list');
  // The stored default is a list of names, which no family contains.
  await expect(list).toHaveText('Consolas, "Courier New", monospace');
  await field.fill('');
  const shown = await list.getByRole('option').allTextContents();
  expect(new Set(shown)).toEqual(new Set(families));

  await field.fill(pick.slice(0, 6).toLowerCase());
  await list.getByRole('option', { name: pick, exact: true }).click();
  await expect(list).toHaveCount(0);
  await expectOnDisk(brisquel, (s) => s.font_family === pick, `font_family ${pick}`);
});

test('the about box shows the version and both licence lists', async ({ page, brisquel }, testInfo) => {
  const xterm = JSON.parse(fs.readFileSync(path.join(here, '../node_modules/@xterm/xterm/package.json'), 'utf8'));
  const server = await brisquel.start();
  await openSettings(page, server);
  await show(page, 'about');
  await expect(dialog(page).getByTestId('about-name')).toHaveText('Brisquel');
  await expect(dialog(page).getByTestId('about-version')).toHaveText(/^\d+\.\d+\.\d+$/);
  const text = dialog(page).getByLabel('Open Source Licenses:');
  await expect(text).toHaveValue(new RegExp(`\\n@xterm/xterm v${xterm.version.replace(/\./g, '\\.')}\\nLicense: ${xterm.license}\\n`));
  // The native list names the libraries the executable links, such as zlib for the page's assets.
  await expect(text).toHaveValue(/\nzlib v[^\n]+\nLicense: Zlib\n/);
  await page.screenshot({ path: testInfo.outputPath('settings-about.png') });
});
