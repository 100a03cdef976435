// The file pane against the real backend: a local pane on a scratch tree of hostile names and a
// folder of 10,000 files, driven by mouse and keys, in both languages.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from '@playwright/test';
import { expect, openAccepted, test, waitForLog, type Brisquel, type Server } from './fixtures';
import { dismissRequirements, nssWrapperEnv, savedSession } from './filerSetup';
import { Sshd } from './sshd';

const MANY = 10_000;

const execText = (cmd: string, args: string[]) => execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();
const many = (i: number) => `f${String(i).padStart(5, '0')}`;

// Names that break naive code: spaces, a leading dash, a newline, "->", an HTML-like name, and a byte
// that is not UTF-8 (listed as U+FFFD).
const HOSTILE = ['with space.txt', '-rf', 'new\nline', 'x -> y', '<img src=x onerror=alert(1)>'];
const SHOWN = [...HOSTILE.map((n) => n.replace('\n', '\u240a')), 'byte-\ufffd'];

function scratchTree(b: Brisquel): string {
  const root = path.join(b.home, 'tree');
  fs.mkdirSync(path.join(root, 'many'), { recursive: true });
  fs.mkdirSync(path.join(root, 'sub'));
  HOSTILE.forEach((n, i) => fs.writeFileSync(path.join(root, n), 'x'.repeat(i * 2000)));
  fs.writeFileSync(Buffer.concat([Buffer.from(`${root}/byte-`), Buffer.from([0xff])]), '');
  fs.writeFileSync(path.join(root, 'sub', 'inner.txt'), 'inner');
  for (let i = 0; i < MANY; i++) fs.writeFileSync(path.join(root, 'many', many(i)), '');
  return root;
}

// A bash pane from the local shells (or the one a restored session brought back), then its "File
// Browser" button: a local file pane at home.
async function openLocalFiler(page: Page, server: Server): Promise<Locator> {
  // A new address that differs only in its fragment would not load the page again.
  await page.goto('about:blank');
  await openAccepted(page, server);
  await expect(page.getByTestId('workspace')).toHaveCount(1);
  await dismissRequirements(page);
  const files = page.getByTestId('pane-files');
  await expect(files.or(page.getByTestId('session-row-bash')).first()).toBeVisible();
  if ((await files.count()) === 0) {
    await page.getByTestId('session-row-bash').dblclick();
    await expect(page.getByTestId('session-panel')).toHaveCount(0);
  }
  await waitForLog(server, /\[App\] Terminal \d+ initialized/);
  return openFilerOfTerminal(page);
}

async function openFilerOfTerminal(page: Page): Promise<Locator> {
  await page.getByTestId('pane-files').first().click();
  const pane = page.getByTestId('filer-pane');
  await expect(pane).toHaveCount(1);
  return pane;
}

const names = (pane: Locator) => pane.getByTestId('filer-name');
const row = (pane: Locator, name: string) => pane.getByTestId('filer-row').filter({ has: pane.page().getByTestId('filer-name').getByText(name, { exact: true }) });

async function go(pane: Locator, to: string): Promise<void> {
  await pane.getByTestId('filer-path').fill(to);
  await pane.getByTestId('filer-path').press('Enter');
  await expect(pane.getByTestId('filer-path')).toHaveValue(to);
}

test('a local file pane shows hostile names exactly and is driven by mouse and keys', async ({ page, brisquel }, testInfo) => {
  test.setTimeout(90_000);
  const root = scratchTree(brisquel);
  const alerts: string[] = [];
  page.on('dialog', (d) => {
    alerts.push(d.message());
    void d.dismiss();
  });
  const server = await brisquel.start();
  const pane = await openLocalFiler(page, server);
  await expect(pane.getByTestId('filer-path')).toHaveValue(brisquel.home);

  // The rows show the exact names, folders first; nothing of them is markup.
  await go(pane, root);
  await expect(names(pane)).toHaveCount(SHOWN.length + 2);
  const shown = await names(pane).allTextContents();
  expect(shown.slice(0, 2)).toEqual(['many', 'sub']);
  expect([...shown.slice(2)].sort()).toEqual([...SHOWN].sort());
  expect(await pane.locator('img').count()).toBe(0);
  const heights = await pane.getByTestId('filer-row').evaluateAll((rows) => rows.map((r) => r.getBoundingClientRect().height));
  expect(new Set(heights).size).toBe(1);
  await page.screenshot({ path: testInfo.outputPath('filer-local-en.png') });

  // Sort by size, both ways.
  const size = pane.getByTestId('filer-header').locator('[data-column="1"]');
  await size.click();
  await expect(size).toHaveText('Size ▲');
  await expect(names(pane).last()).toHaveText('<img src=x onerror=alert(1)>');
  await size.click();
  await expect(size).toHaveText('Size ▼');
  await expect(names(pane).first()).toHaveText('<img src=x onerror=alert(1)>');
  await pane.getByTestId('filer-header').locator('[data-column="0"]').click();
  await expect(names(pane).first()).toHaveText('many');

  // Select with Ctrl and Shift.
  const selected = pane.locator('[data-testid="filer-row"][aria-selected="true"]');
  await row(pane, 'many').click();
  await row(pane, 'x -> y').click({ modifiers: ['Shift'] });
  await expect(selected).toHaveCount(await names(pane).evaluateAll((els) => els.findIndex((e) => e.textContent === 'x -> y') + 1));
  await row(pane, 'sub').click({ modifiers: ['Control'] });
  await expect(row(pane, 'sub')).toHaveAttribute('aria-selected', 'false');

  // The context menu on a folder offers to open it.
  await row(pane, 'sub').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Open' }).click();
  await expect(pane.getByTestId('filer-path')).toHaveValue(`${root}/sub`);
  await expect(names(pane)).toHaveText(['inner.txt']);

  // Backspace, Enter, "↑", double-click.
  await pane.getByTestId('filer-list').press('Backspace');
  await expect(pane.getByTestId('filer-path')).toHaveValue(root);
  await row(pane, 'sub').click();
  await pane.getByTestId('filer-list').press('Enter');
  await expect(pane.getByTestId('filer-path')).toHaveValue(`${root}/sub`);
  await pane.getByTestId('filer-up').click();
  await expect(pane.getByTestId('filer-path')).toHaveValue(root);
  await row(pane, 'many').dblclick();
  await expect(pane.getByTestId('filer-path')).toHaveValue(`${root}/many`);

  // 10,000 rows: only those in view are drawn, and the keys walk to the far end.
  await expect(names(pane).first()).toHaveText('f00000');
  expect(await pane.getByTestId('filer-row').count()).toBeLessThan(200);
  await pane.getByTestId('filer-list').evaluate((el) => (el.scrollTop = el.scrollHeight));
  await expect(row(pane, many(MANY - 1))).toBeVisible();
  await row(pane, many(MANY - 1)).click();
  await pane.getByTestId('filer-list').press('ArrowUp');
  await pane.getByTestId('filer-list').press('Shift+ArrowUp');
  await expect(selected).toHaveCount(2);
  await expect(row(pane, many(MANY - 3))).toHaveAttribute('aria-selected', 'true');

  // A wider name column survives a restart.
  await go(pane, root);
  const nameHead = pane.getByTestId('filer-header').locator('[data-column="0"]');
  const box = (await nameHead.boundingBox())!;
  await page.mouse.move(box.x + box.width - 3, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width + 97, box.y + box.height / 2, { steps: 5 });
  await page.mouse.up();
  await expect.poll(async () => (await nameHead.boundingBox())!.width).toBe(box.width + 100);
  const settingsFile = path.join(brisquel.configHome, 'brisquel', 'settings.json');
  const storedWidth = () => (fs.existsSync(settingsFile) ? JSON.parse(fs.readFileSync(settingsFile, 'utf8')).filer_column_widths?.[0] : null);
  await expect.poll(storedWidth).toBe(box.width + 100);

  // A fresh start (without the saved session) on the same origin: the widths come from the settings.
  await server.stop();
  fs.rmSync(path.join(brisquel.configHome, 'brisquel', 'session.json'), { force: true });
  const again = await brisquel.start({ port: server.port });
  const pane2 = await openLocalFiler(page, again);
  await expect(pane2.getByTestId('filer-header').locator('[data-column="0"]')).toHaveCSS('width', `${box.width + 100}px`);

  // Japanese, chosen in the settings dialog while the pane is open.
  await page.getByTestId('toolbar-settings').click();
  await page.getByTestId('settings-dialog').locator('.bq-settings-nav [data-section="general"]').click();
  await page.getByTestId('settings-dialog').getByLabel('Language').selectOption('ja');
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('settings-dialog')).toHaveCount(0);
  const paneJa = pane2;
  await expect(paneJa.getByTestId('filer-header').locator('[data-column="0"]')).toHaveText('名前 ▲');
  await go(paneJa, root);
  await expect(names(paneJa)).toHaveCount(SHOWN.length + 2);
  await page.screenshot({ path: testInfo.outputPath('filer-local-ja.png') });
  expect(alerts).toEqual([]);
});

// Two SSH terminal panes come back from a saved session (not connected); each one's "File Browser"
// opens an SFTP file pane for its host alias.
function savedSshSession(b: Brisquel, aliases: string[]): void {
  savedSession(b, aliases.map((host) => ({ host, shellType: 'ssh', name: host })));
}

test('an SFTP pane lists the home directory of the test sshd; one to an unreachable alias asks for a log-in', async ({ page, brisquel }, testInfo) => {
  test.setTimeout(60_000);
  const sshd = await Sshd.start();
  try {
    sshd.writeClientHome(brisquel.home, 'web');
    fs.appendFileSync(path.join(brisquel.home, '.ssh', 'config'), `Host gone\n  HostName 127.0.0.1\n  Port 9\n  User nobody\n  ConnectTimeout 3\n`);
    savedSshSession(brisquel, ['web', 'gone']);
    const server = await brisquel.start({ env: nssWrapperEnv(brisquel) });
    await openAccepted(page, server);
    await dismissRequirements(page);
    const tab = (name: string) => page.getByTestId('pane-tab').filter({ has: page.getByTestId('pane-name').getByText(name, { exact: true }) });

    await tab('web').getByTestId('pane-files').click();
    const web = page.getByTestId('filer-pane').filter({ visible: true });
    const home = execText('ssh', ['-F', path.join(brisquel.home, '.ssh', 'config'), '-o', `UserKnownHostsFile=${path.join(brisquel.home, '.ssh', 'known_hosts')}`, 'web', 'pwd']);
    await expect(web.getByTestId('filer-path')).toHaveValue(home, { timeout: 20_000 });
    await expect(tab('web:sftp').locator('[data-status]')).toHaveAttribute('data-status', 'Connected');
    await page.screenshot({ path: testInfo.outputPath('filer-sftp-en.png') });

    await tab('gone').getByTestId('pane-files').click();
    const gone = page.getByTestId('filer-pane').filter({ visible: true });
    // The pane says why the host could not be reached, in ssh's own words.
    await expect(gone.getByTestId('filer-list-error')).toHaveText(/^Error: .*Connection refused/, { timeout: 20_000 });
    await expect(tab('gone:sftp').locator('[data-status]')).toHaveAttribute('data-status', 'Error');

    await page.getByTestId('toolbar-settings').click();
    await page.getByTestId('settings-dialog').locator('.bq-settings-nav [data-section="general"]').click();
    await page.getByTestId('settings-dialog').getByLabel('Language').selectOption('ja');
    await page.keyboard.press('Escape');
    await expect(gone.getByTestId('filer-list-error')).toHaveText(/^Error: .*Connection refused/);
    await tab('web:sftp').click();
    await expect(web.getByTestId('filer-header').locator('[data-column="0"]')).toHaveText('名前 ▲');
    await page.screenshot({ path: testInfo.outputPath('filer-sftp-ja.png') });
  } finally {
    await sshd.stop();
  }
});

test('a file dropped on a file pane in the browser says that dropping needs the desktop window', async ({ page, brisquel }) => {
  fs.writeFileSync(path.join(brisquel.home, 'kept.txt'), 'kept');
  const server = await brisquel.start();
  const pane = await openLocalFiler(page, server);
  await expect(pane.getByTestId('filer-row').first()).toBeVisible();
  const files = await page.evaluateHandle(() => {
    const dt = new DataTransfer();
    dt.items.add(new File(['dropped'], 'dropped.txt', { type: 'text/plain' }));
    return dt;
  });
  await pane.dispatchEvent('dragover', { dataTransfer: files });
  await expect(page.locator('.bq-filer-drag-over')).toHaveCount(1);
  await pane.dispatchEvent('drop', { dataTransfer: files });
  await expect(page.locator('.bq-filer-drag-over')).toHaveCount(0);
  await expect(page.locator('.bq-filer-error-text')).toHaveText(/^Files can be dropped only on the desktop window: this page runs in a browser/);
});

// A name that is not UTF-8 and a name holding U+FFFD itself look alike in the pane; opening the first
// names the second to the backend, which refuses it: the pane says why and nothing is opened.
test('opening a file whose name the pane shows with U+FFFD opens nothing and says why', async ({ page, brisquel }) => {
  const root = path.join(brisquel.home, 'alike');
  fs.mkdirSync(root);
  fs.writeFileSync(Buffer.concat([Buffer.from(`${root}/bad`), Buffer.from([0xff]), Buffer.from('.txt')]), 'the raw');
  fs.writeFileSync(path.join(root, 'bad\ufffd.txt'), 'the shown!');
  const launches = path.join(brisquel.home, 'launches');
  const opener = path.join(brisquel.home, 'opener');
  fs.writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${launches}'\n`, { mode: 0o755 });
  const server = await brisquel.start({ env: { BRISQUEL_TEST_OPENER: opener } });
  const pane = await openLocalFiler(page, server);
  await go(pane, root);
  await expect(names(pane)).toHaveText(['bad\ufffd.txt', 'bad\ufffd.txt']);

  const error = page.locator('.bq-filer-error-text');
  for (const at of [0, 1]) {
    await pane.getByTestId('filer-row').nth(at).dblclick();
    await expect(error).toHaveText(/^Failed to open file: Refusing a name holding U\+FFFD/);
    await page.getByRole('button', { name: 'OK' }).click();
    await expect(error).toHaveCount(0);
  }
  expect(fs.existsSync(launches)).toBe(false);
  expect(fs.readFileSync(path.join(root, 'bad\ufffd.txt'), 'utf8')).toBe('the shown!');
});
