import fs from 'node:fs';
import path from 'node:path';
import { test, expect, freePort, openAccepted, waitForLog, STARTED_LINE } from './fixtures';
import { ACCEPTED_TERMS_KEY, TERMS_VERSION } from '../src/shell/terms/termsVersion';

const storedTerms = (page: import('@playwright/test').Page) => page.evaluate((k) => localStorage.getItem(k), ACCEPTED_TERMS_KEY);

test('first start shows the welcome screen and the terms, which need the box checked', async ({ page, brisquel }, testInfo) => {
  const server = await brisquel.start();
  await page.goto(server.url);
  await expect(page.getByText('Welcome', { exact: true })).toBeVisible();
  await expect(page.getByTestId('welcome-name')).toHaveText('- Brisquel -');
  const dialog = page.getByRole('dialog', { name: 'Terms of Use' });
  await expect(dialog).toBeVisible();
  await expect(dialog).toContainText(TERMS_VERSION);
  const accept = dialog.getByRole('button', { name: 'Agree and continue' });
  await expect(accept).toBeDisabled();
  await page.screenshot({ path: testInfo.outputPath('terms-dialog.png') });

  const box = dialog.getByRole('checkbox');
  await box.check();
  await expect(accept).toBeEnabled();
  await box.uncheck();
  await expect(accept).toBeDisabled();
  await box.check();
  await accept.click();
  await expect(dialog).toHaveCount(0);
  expect(await storedTerms(page)).toBe(TERMS_VERSION);
  await page.screenshot({ path: testInfo.outputPath('welcome-screen.png') });
  // The greeting stands clear of the picture, so it can be read.
  // Both boxes are read in one look and the look repeated while either is not laid out yet (the
  // screen may still be drawn again after the dialog closes): a box of nothing is no answer.
  await expect(page.locator('.bq-welcome-art')).toBeVisible();
  await expect(page.getByText('Welcome', { exact: true })).toBeVisible();
  await expect
    .poll(async () => {
      const art = await page.locator('.bq-welcome-art').boundingBox();
      const title = await page.getByText('Welcome', { exact: true }).boundingBox();
      if (!art || !title) return 'not laid out';
      const apart = art.y + art.height <= title.y || title.y + title.height <= art.y ||
        art.x + art.width <= title.x || title.x + title.width <= art.x;
      return apart ? 'apart' : `art ${JSON.stringify(art)} and title ${JSON.stringify(title)} overlap`;
    })
    .toBe('apart');

  // The picture's font draws a backslash as a backslash: the Japanese fonts that draw it as a yen
  // sign (the first of the old list among them) are not asked for, before any other font.
  const families = (await page.locator('.bq-welcome-art').evaluate((el) => getComputedStyle(el).fontFamily))
    .split(',')
    .map((f) => f.trim().replace(/^"|"$/g, ''));
  expect(families[0]).toBe('DejaVu Sans Mono');
  expect(families.filter((f) => /gothic|mincho|meiryo|ipa|takao|vl /i.test(f))).toEqual([]);

  // A reload goes straight on.
  await page.reload();
  await waitForLog(server, STARTED_LINE, 2);
  await expect(page.getByText('Welcome', { exact: true })).toBeVisible();
  await expect(page.getByRole('dialog', { name: 'Terms of Use' })).toHaveCount(0);
});

test('an older accepted version asks again', async ({ page, brisquel }) => {
  const server = await brisquel.start();
  await page.addInitScript((k) => localStorage.setItem(k, '2020-01-01.1'), ACCEPTED_TERMS_KEY);
  await page.goto(server.url);
  await expect(page.getByRole('dialog', { name: 'Terms of Use' })).toBeVisible();
});

test('a safe boot clears local storage and asks for the terms again', async ({ page, brisquel }) => {
  const port = await freePort();
  const first = await brisquel.start({ port });
  await openAccepted(page, first);
  await waitForLog(first, STARTED_LINE);
  await page.evaluate(() => localStorage.setItem('brisquel:session-panel-width', '300'));
  await first.stop();

  // Same port, so the same origin and the same local storage; the init script must not re-accept.
  const context = page.context();
  const fresh = await context.newPage();
  await page.close();
  const second = await brisquel.start({ port, args: ['--safe-boot'] });
  await fresh.goto(second.url);
  await waitForLog(second, /\[frontend\] \[App\] Safe boot mode: localStorage cleared/);
  await expect(fresh.getByRole('dialog', { name: 'Terms of Use' })).toBeVisible();
  expect(await fresh.evaluate(() => localStorage.getItem('brisquel:session-panel-width'))).toBeNull();
  expect(await storedTerms(fresh)).toBeNull();

  // Accepting once is enough: the run of the start-up sequence that acceptance starts does not clear again.
  await fresh.getByRole('checkbox').check();
  await fresh.getByRole('button', { name: 'Agree and continue' }).click();
  await expect(fresh.getByRole('dialog', { name: 'Terms of Use' })).toHaveCount(0);
  await expect.poll(() => (second.stderr().match(/\] \[App\] /g) ?? []).length).toBeGreaterThanOrEqual(3);
  expect(await storedTerms(fresh)).toBe(TERMS_VERSION);
  // The page clears once per load; the backend's own safe-boot lines don't count here.
  expect(second.stderr().match(/\[App\] Safe boot mode: localStorage cleared/g)).toHaveLength(1);
});

test('"lang" switches the texts between Japanese and English', async ({ page, brisquel }) => {
  const server = await brisquel.start();
  // The stored "lang" decides the first texts; the settings' language (English by default) then takes over.
  await page.addInitScript(() => {
    if (!sessionStorage.getItem('lang-set')) {
      localStorage.setItem('lang', 'ja');
      sessionStorage.setItem('lang-set', '1');
    }
  });
  await page.goto(server.url);
  const english = page.getByRole('dialog', { name: 'Terms of Use' });
  await expect(english).toBeVisible();
  await expect(page.getByText('Welcome', { exact: true })).toBeVisible();

  // The dialog's own selector switches the dialog only; accepting applies its language everywhere.
  await english.getByLabel('Language').selectOption('ja');
  const japanese = page.getByRole('dialog', { name: '利用規約' });
  await expect(japanese).toBeVisible();
  await expect(page.getByText('Welcome', { exact: true })).toBeVisible();
  await page.getByRole('checkbox').check();
  await page.getByRole('button', { name: '同意して続行' }).click();
  await expect(page.getByText('ようこそ', { exact: true })).toBeVisible();
  expect(await page.evaluate(() => localStorage.getItem('lang'))).toBe('ja');
  await expect.poll(() => {
    try {
      return JSON.parse(fs.readFileSync(path.join(brisquel.configHome, 'brisquel', 'settings.json'), 'utf8')).language;
    } catch {
      return null;
    }
  }).toBe('ja');

  // The next page starts in Japanese straight away: the stored "lang" and the settings agree.
  const other = await page.context().newPage();
  await other.goto(server.origin);
  await expect(other.getByText('ようこそ', { exact: true })).toBeVisible();
  await expect(other.getByText('Welcome', { exact: true })).toHaveCount(0);
});

test('missing OpenSSH tools are listed by name at start', async ({ page, brisquel }) => {
  const empty = brisquel.tmpDir;
  const server = await brisquel.start({ env: { PATH: empty } });
  await openAccepted(page, server);
  await waitForLog(server, STARTED_LINE);
  const dialog = page.getByRole('dialog', { name: 'Required Program Check' });
  await expect(dialog).toBeVisible();
  const list = dialog.getByTestId('missing-requirements');
  await expect(list).toContainText('ssh command');
  await expect(list).toContainText('ssh-add command');
  await expect(list).toContainText('ssh-keygen command');
  await dialog.getByRole('button', { name: 'OK' }).click();
  await expect(dialog).toHaveCount(0);
});
