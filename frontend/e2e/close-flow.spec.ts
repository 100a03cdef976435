// The close flow with real bash panes: closing a pane with unsaved output offers to save its log into
// a folder (the folder dialog is scripted through BRISQUEL_TEST_DIALOGS), and the window's close
// request runs the same flow and then ends the program with 0.
import fs from 'node:fs';
import path from 'node:path';
import type { Locator, Page, WebSocketRoute } from '@playwright/test';
import { DEFAULT_SETTINGS } from '../src/settings';
import { dismissRequirements } from './filerSetup';
import { test, expect, openAccepted, type Brisquel, type Server } from './fixtures';
import { scriptDialogs } from './scriptedDialogs';

test.describe.configure({ timeout: 90_000 });

function prepareHome(b: Brisquel): void {
  const rc = `PS1='cf> '\nunset PROMPT_COMMAND\nHISTFILE=/dev/null\n`;
  fs.writeFileSync(path.join(b.home, '.bashrc'), rc);
  fs.writeFileSync(path.join(b.home, '.bash_profile'), rc);
}

const cell = (page: Page, id: number): Locator => page.locator(`[data-testid="pane-cell"][data-pane-id="${id}"]`);
// The pane's close button, on its tab or on its bar in the grid.
const closeButton = (page: Page, id: number): Locator => page.locator(`[data-pane-id="${id}"] [data-testid="pane-close"]`).first();
const screenText = async (page: Page, id: number): Promise<string> =>
  (await cell(page, id).locator('.xterm-rows').innerText()).replace(/\u00a0/g, ' ');

// Pane 0 comes from the session panel's local shell (the floating panel closes once the pane is open), later
// ones by duplicating the pane before.
async function openBashWithOutput(page: Page, id: number, marker: string): Promise<void> {
  if (id === 0) {
    const requirements = page.getByRole('dialog', { name: 'Required Program Check' });
    if (await requirements.isVisible()) await requirements.getByRole('button', { name: 'OK' }).click();
    await page.getByTestId('session-row-bash').dblclick();
    await expect.poll(() => screenText(page, id)).toMatch(/cf> /);
    await expect(page.getByTestId('session-panel')).toHaveCount(0);
  } else {
    await cell(page, id - 1).locator('.xterm-screen').click();
    await page.keyboard.press('Control+n');
    await expect.poll(() => screenText(page, id)).toMatch(/cf> /);
  }
  await cell(page, id).locator('.xterm-screen').click();
  // Coloured output, so the HTML form has something to show.
  await page.keyboard.type(`printf '\\033[31m%s\\033[0m <&>\\n' ${marker}`);
  await page.keyboard.press('Enter');
  await expect.poll(() => screenText(page, id)).toMatch(new RegExp(`${marker} <&>`));
}

function savedFiles(dir: string): string[] {
  return fs.readdirSync(dir).sort();
}

test('closing a pane with unsaved output offers to save its log in the chosen form', async ({ page, brisquel }, testInfo) => {
  prepareHome(brisquel);
  const saveDir = path.join(brisquel.root, 'saved');
  fs.mkdirSync(saveDir);
  const dialogs = scriptDialogs(brisquel, [[saveDir]]);
  const server = await brisquel.start({ env: { BRISQUEL_TEST_DIALOGS: dialogs.script } });
  await openAccepted(page, server);
  await openBashWithOutput(page, 0, 'first-pane-output');

  await closeButton(page, 0).click();
  const dialog = page.getByRole('dialog', { name: /Unsaved Logs/ });
  await expect(dialog).toBeVisible();
  const row = dialog.getByTestId('unsaved-log-0');
  await expect(row).toContainText('bash');
  await expect(row).toContainText(/output-bash-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.log/);
  await row.getByRole('combobox').selectOption('html');
  await expect(row).toContainText(/output-bash-[-\d]+\.html/);
  await page.screenshot({ path: testInfo.outputPath('unsaved-logs-dialog.png') });

  await dialog.getByRole('button', { name: 'Save Checked' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.getByTestId('pane-cell')).toHaveCount(0);

  const files = savedFiles(saveDir);
  expect(files).toHaveLength(1);
  expect(files[0]).toMatch(/^output-bash-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.html$/);
  const html = fs.readFileSync(path.join(saveDir, files[0]), 'utf8');
  expect(html.startsWith('<!doctype html>')).toBe(true);
  expect(html).toContain('<span style="color:#cd3131;">first-pane-output</span> &lt;&amp;&gt;');
  expect(dialogs.requests()).toEqual([expect.objectContaining({ kind: 'pick_folder', title: 'Select Directory to Save Logs' })]);
});

// Hands the page a bridge event as the window would send it. The bridge's socket normally lives in a
// worker, where no route reaches it; with the worker's script blocked the page opens the socket itself,
// as it does wherever no worker can run it.
async function routeBridge(page: Page): Promise<() => WebSocketRoute> {
  let route: WebSocketRoute | null = null;
  await page.route(/\/assets\/socketWorker[^/]*\.js$/, (r) => r.abort());
  await page.routeWebSocket(/\/bridge/, (ws) => {
    ws.connectToServer();
    route = ws;
  });
  return () => {
    if (!route) throw new Error('the page has not connected');
    return route;
  };
}

function requestWindowClose(bridge: () => WebSocketRoute): void {
  bridge().send(JSON.stringify({ event: 'window-close-requested', payload: null }));
}

test('the window close request runs the close flow, shows a failed save, and then quits with 0', async ({ page, brisquel }) => {
  prepareHome(brisquel);
  const saveDir = path.join(brisquel.root, 'saved');
  fs.mkdirSync(saveDir);
  // The first folder vanishes before the save; the second is there.
  const dialogs = scriptDialogs(brisquel, [[path.join(brisquel.root, 'gone')], [saveDir]]);
  const bridge = await routeBridge(page);
  const server: Server = await brisquel.start({ env: { BRISQUEL_TEST_DIALOGS: dialogs.script } });
  await openAccepted(page, server);
  await openBashWithOutput(page, 0, 'pane-one');
  await openBashWithOutput(page, 1, 'pane-two');

  requestWindowClose(bridge);
  const dialog = page.getByRole('dialog', { name: /Unsaved Logs/ });
  await expect(dialog).toBeVisible();
  await expect(dialog.getByTestId(/^unsaved-log-/)).toHaveCount(2);
  await dialog.getByTestId('unsaved-log-1').getByRole('combobox').selectOption('raw');

  // The save fails: the reason is shown, every row is still there, nothing closed, the program runs.
  await dialog.getByRole('button', { name: 'Save Checked' }).click();
  await expect(dialog.getByRole('alert')).toContainText('Invalid directory path');
  await expect(dialog.getByTestId(/^unsaved-log-/)).toHaveCount(2);
  await expect(page.getByTestId('pane-cell')).toHaveCount(2);
  expect(server.process.exitCode).toBeNull();

  // Saved this time: both logs are written, the panes close and the program ends with 0.
  await dialog.getByRole('button', { name: 'Save Checked' }).click();
  expect(await server.exited).toBe(0);
  const files = savedFiles(saveDir);
  expect(files).toHaveLength(2);
  const raw = files.find((f) => f.endsWith('.raw'))!;
  const log = files.find((f) => f.endsWith('.log'))!;
  expect(raw).toMatch(/^output-bash-2-/);
  expect(fs.readFileSync(path.join(saveDir, raw), 'latin1')).toContain('\x1b[31mpane-two\x1b[0m <&>');
  expect(fs.readFileSync(path.join(saveDir, log), 'utf8')).toMatch(/^cf> printf .*\npane-one <&>\n/m);
});

test('Ctrl+S saves one log through the save dialog; a saved, silent pane then closes without asking', async ({ page, brisquel }) => {
  prepareHome(brisquel);
  const saveDir = path.join(brisquel.root, 'saved');
  fs.mkdirSync(saveDir);
  const target = path.join(saveDir, 'kept.txt');
  const dialogs = scriptDialogs(brisquel, [[target]]);
  const server = await brisquel.start({ env: { BRISQUEL_TEST_DIALOGS: dialogs.script } });
  await openAccepted(page, server);
  await openBashWithOutput(page, 0, 'saved-by-hand');

  await page.keyboard.press('Control+s');
  await expect.poll(() => fs.existsSync(target)).toBe(true);
  expect(fs.readFileSync(target, 'utf8')).toMatch(/^saved-by-hand <&>$/m);
  const [asked] = dialogs.requests();
  expect(asked).toMatchObject({ kind: 'save_file', title: 'Save Terminal Log', start_dir: '' });
  expect(asked.default_name).toMatch(/^output-bash-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.log$/);
  await expect.poll(() => server.stderr()).toMatch(/\[save_log\] Pane 0 saved to: .*kept\.txt/);

  await closeButton(page, 0).click();
  await expect(page.getByTestId('pane-cell')).toHaveCount(0);
  await expect(page.getByRole('dialog', { name: /Unsaved Logs/ })).toHaveCount(0);
});

test('Cancel keeps the window open; Don\'t Save on the next close request quits with 0', async ({ page, brisquel }) => {
  prepareHome(brisquel);
  const bridge = await routeBridge(page);
  const server = await brisquel.start();
  await openAccepted(page, server);
  await openBashWithOutput(page, 0, 'kept-open');

  requestWindowClose(bridge);
  const dialog = page.getByRole('dialog', { name: /Unsaved Logs/ });
  await expect(dialog).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await expect(page.getByTestId('pane-cell')).toHaveCount(1);
  await page.waitForTimeout(300);
  expect(server.process.exitCode).toBeNull();

  requestWindowClose(bridge);
  await expect(dialog).toBeVisible();
  await dialog.getByRole('button', { name: "Don't Save" }).click();
  expect(await server.exited).toBe(0);
});

// A file pane has no log to ask about, but it closes with the others only after the answer: a Cancel
// leaves it open as well.
for (const language of ['en', 'ja'] as const) {
  const en = language === 'en';
  test(`on quit a file pane stays until the Unsaved Logs question is answered (${language})`, async ({ page, brisquel }) => {
    prepareHome(brisquel);
    const dir = path.join(brisquel.configHome, 'brisquel');
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(dir, 'settings.json'), JSON.stringify({ ...DEFAULT_SETTINGS, language }));
    const bridge = await routeBridge(page);
    const server = await brisquel.start();
    await openAccepted(page, server);
    await dismissRequirements(page);
    await openBashWithOutput(page, 0, 'beside-files');
    await page.getByTestId('pane-files').first().click();
    const filePane = page.getByTestId('filer-pane');
    await expect(filePane).toHaveCount(1);

    requestWindowClose(bridge);
    const dialog = page.getByRole('dialog', { name: en ? /Unsaved Logs/ : /未保存ログ/ });
    await expect(dialog).toBeVisible();
    await expect(filePane).toHaveCount(1);
    await dialog.getByRole('button', { name: en ? 'Cancel' : 'キャンセル', exact: true }).and(dialog.locator('.bordered')).click();
    await expect(dialog).toHaveCount(0);
    await expect(filePane).toHaveCount(1);
    await expect(filePane.getByTestId('filer-path')).toBeVisible();
    expect(server.process.exitCode).toBeNull();

    requestWindowClose(bridge);
    await expect(dialog).toBeVisible();
    await dialog.getByRole('button', { name: en ? "Don't Save" : '保存しない' }).click();
    expect(await server.exited).toBe(0);
  });
}
