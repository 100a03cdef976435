// Pane logs that could not be kept whole, met in the close flow with real bash panes: a log cut short
// by a full runtime directory in one run and restored in the next, a log whose file is removed while
// the pane logs, and a runtime directory that is read-only from the start. Each time the pane says so,
// the unsaved-logs dialog lists the pane with its mark, and Save Checked writes what the log holds
// with the incomplete line, or says in words why it cannot.
import fs from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from '@playwright/test';
import { test, expect, openAccepted, type Brisquel, type Server } from './fixtures';
import { cell, expectScreen, openFirstBash, prepareHome, typeIn } from './bashPanes';
import { scriptDialogs } from './scriptedDialogs';
import { smallRuntimeDir } from './smallRuntime';

test.describe.configure({ timeout: 120_000 });

const DISK_BYTES = 256 * 1024;

const closeButton = (page: Page, id: number): Locator => page.locator(`[data-pane-id="${id}"] [data-testid="pane-close"]`).first();
const unsavedLogs = (page: Page): Locator => page.getByRole('dialog', { name: /Unsaved Logs/ });

function saveFolder(b: Brisquel): string {
  const dir = path.join(b.root, 'saved');
  fs.mkdirSync(dir);
  return dir;
}

// The one file saved into `dir`.
async function savedFile(dir: string): Promise<string> {
  await expect.poll(() => fs.readdirSync(dir).length, { message: `a log is saved into ${dir}` }).toBe(1);
  return fs.readFileSync(path.join(dir, fs.readdirSync(dir)[0]), 'utf8');
}

// Closes the pane, finds its row in the unsaved-logs dialog marked as `mark` says, and answers Save
// Checked in `format`.
async function closeAndSave(page: Page, id: number, mark: RegExp, format: string): Promise<void> {
  await closeButton(page, id).click();
  const row = unsavedLogs(page).getByTestId(`unsaved-log-${id}`);
  await expect(row).toBeVisible();
  await expect(row.getByTestId('unsaved-log-incomplete')).toHaveText(mark);
  await row.getByRole('combobox').selectOption(format);
  await unsavedLogs(page).getByRole('button', { name: 'Save Checked' }).click();
}

test('a log cut short in one run keeps its mark when the session is restored, and its save marks the gap', async ({ page, brisquel }) => {
  const runtime = smallRuntimeDir(brisquel.root, DISK_BYTES);
  test.skip(runtime === null, 'mounting a tmpfs needs root');
  try {
    prepareHome(brisquel);
    const out = saveFolder(brisquel);
    const dialogs = scriptDialogs(brisquel, [[out]]);
    const env = { XDG_RUNTIME_DIR: runtime!.dir, BRISQUEL_TEST_DIALOGS: dialogs.script };
    const first: Server = await brisquel.start({ env });
    await openFirstBash(page, first);
    await typeIn(page, 0, 'seq 1 200000 | tail -c 1000000; echo "TAIL$((40 + 2))END"');
    await expectScreen(page, 0, /^TAIL42END\s*\nws>\s*$/m);
    await expect(cell(page, 0).getByTestId('pane-log-incomplete')).toBeVisible();
    const session = path.join(brisquel.configHome, 'brisquel', 'session.json');
    await expect.poll(() => fs.existsSync(session) && fs.readFileSync(session, 'utf8').includes('TAIL42END'), { message: 'the session is saved' }).toBe(true);
    const cut = fs.statSync(path.join(runtime!.dir, 'brisquel-pane-0.log')).size;
    await first.stop();

    // The next run has room again and restores the session: the pane says at once that its log misses output.
    runtime!.remount('size=8m');
    const second = await brisquel.start({ port: first.port, env });
    await openAccepted(page, second);
    const note = cell(page, 0).getByTestId('pane-log-incomplete');
    await expect(note).toBeVisible();
    await expect(note).toContainText('No space left on device');
    await expect(note).toContainText(`${cut.toLocaleString('en')} bytes`);
    await expectScreen(page, 0, /ws> /);
    await typeIn(page, 0, 'echo "after-$((1 + 1))-restart"');
    await expectScreen(page, 0, /^after-2-restart\s*$/m);

    await closeAndSave(page, 0, new RegExp(`^Incomplete: output is missing after ${cut.toLocaleString('en')} bytes of the log$`), 'txt');
    await expect(page.getByTestId('pane-cell')).toHaveCount(0);
    const saved = await savedFile(out);
    const gap = saved.indexOf(`[This log is incomplete: output is missing here, after ${cut} bytes of the pane's output.`);
    expect(gap).toBeGreaterThan(0);
    expect(saved.indexOf('after-2-restart')).toBeGreaterThan(gap);
    expect(saved).not.toContain('TAIL42END');
  } finally {
    runtime?.unmount();
  }
});

test('a log removed while the pane logs is told in the pane and the dialog, and its save holds what it had', async ({ page, brisquel }) => {
  prepareHome(brisquel, { restore_on_startup: false });
  const out = saveFolder(brisquel);
  const dialogs = scriptDialogs(brisquel, [[out]]);
  const server = await brisquel.start({ env: { BRISQUEL_TEST_DIALOGS: dialogs.script } });
  await openFirstBash(page, server);
  await typeIn(page, 0, 'echo "before-$((1 + 1))-removal"');
  await expectScreen(page, 0, /^before-2-removal\s*$/m);
  fs.rmSync(path.join(brisquel.runtimeDir, 'brisquel-pane-0.log'));
  await typeIn(page, 0, 'sleep 1.2; echo "after-$((1 + 1))-removal"');
  await expectScreen(page, 0, /^after-2-removal\s*$/m);
  const note = cell(page, 0).getByTestId('pane-log-incomplete');
  await expect(note).toBeVisible();
  await expect(note).toContainText('its file was removed while the pane was logging');

  await closeAndSave(page, 0, /^Incomplete: output is missing after [1-9][\d,]* bytes of the log$/, 'log');
  await expect(page.getByTestId('pane-cell')).toHaveCount(0);
  const saved = await savedFile(out);
  expect(saved).toContain('before-2-removal');
  expect(saved).toMatch(/\[This log is incomplete: it stops here, after [1-9]\d* bytes of the pane's output\. Writing the log failed \(its file was removed while the pane was logging\)/);
});

test('a runtime folder read-only from the start: the pane says it has no log, raw cannot be saved, text says why', async ({ page, brisquel }) => {
  const runtime = smallRuntimeDir(brisquel.root, DISK_BYTES, true);
  test.skip(runtime === null, 'mounting a tmpfs needs root');
  try {
    prepareHome(brisquel, { restore_on_startup: false });
    const out = saveFolder(brisquel);
    const dialogs = scriptDialogs(brisquel, [[out], [out]]);
    const server = await brisquel.start({ env: { XDG_RUNTIME_DIR: runtime!.dir, BRISQUEL_TEST_DIALOGS: dialogs.script } });
    await openFirstBash(page, server);
    await typeIn(page, 0, 'echo "shown-$((1 + 1))-only"');
    await expectScreen(page, 0, /^shown-2-only\s*$/m);
    const note = cell(page, 0).getByTestId('pane-log-incomplete');
    await expect(note).toBeVisible();
    await expect(note).toContainText('Read-only file system');

    // The raw form has nothing to hold: the dialog stays with the reason, and the pane stays open.
    await closeAndSave(page, 0, /^Incomplete: output is missing after 0 bytes of the log$/, 'raw');
    await expect(unsavedLogs(page).getByRole('alert')).toContainText("the pane's log holds nothing to save in the raw form");
    await expect(page.getByTestId('pane-cell')).toHaveCount(1);
    expect(fs.readdirSync(out)).toEqual([]);

    // As text it is saved, saying that nothing of the pane's output could be logged, and the pane closes.
    await unsavedLogs(page).getByTestId('unsaved-log-0').getByRole('combobox').selectOption('txt');
    await unsavedLogs(page).getByRole('button', { name: 'Save Checked' }).click();
    await expect(page.getByTestId('pane-cell')).toHaveCount(0);
    const saved = await savedFile(out);
    expect(saved.startsWith("[This log is incomplete: it stops here, after 0 bytes of the pane's output.")).toBe(true);
    expect(saved).toContain('Read-only file system');
  } finally {
    runtime?.unmount();
  }
});
