// Pane logs in a small, full runtime directory (on a desktop it is a little RAM-backed filesystem): a
// real bash pane floods its log past what the directory holds. The terminal goes on, the pane says in
// words that its log is incomplete, and a save of it says where it stops.
import fs from 'node:fs';
import path from 'node:path';
import { test, expect, openAccepted, waitForLog } from './fixtures';
import { cell, dismissRequirements, expectScreen, prepareHome, saveFirstPaneLog, typeIn } from './bashPanes';
import { scriptDialogs } from './scriptedDialogs';
import { smallRuntimeDir } from './smallRuntime';

test.describe.configure({ timeout: 90_000 });

const DISK_BYTES = 256 * 1024;

test('a log that fills its directory is marked incomplete, the pane says so once and the terminal goes on', async ({ page, brisquel }) => {
  const runtime = smallRuntimeDir(brisquel.root, DISK_BYTES);
  test.skip(runtime === null, 'mounting a tmpfs needs root');
  try {
    prepareHome(brisquel);
    const out = path.join(brisquel.root, 'saved');
    fs.mkdirSync(out);
    const target = path.join(out, 'pane.txt');
    const dialogs = scriptDialogs(brisquel, [[target]]);
    const server = await brisquel.start({ env: { XDG_RUNTIME_DIR: runtime!.dir, BRISQUEL_TEST_DIALOGS: dialogs.script } });
    await openAccepted(page, server);
    await dismissRequirements(page);
    await page.getByTestId('session-row-bash').dblclick();
    await waitForLog(server, /\[App\] Terminal 0 initialized/);
    await expectScreen(page, 0, /ws> /);

    // About four times what the directory holds.
    await typeIn(page, 0, 'seq 1 200000 | tail -c 1000000; echo "TAIL$((40 + 2))END"');
    await expectScreen(page, 0, /^TAIL42END\s*\nws>\s*$/m);
    const note = cell(page, 0).getByTestId('pane-log-incomplete');
    await expect(note).toBeVisible();
    await expect(note).toContainText("This pane's log is incomplete");
    await expect(note).toContainText('No space left on device');

    // The terminal goes on.
    await typeIn(page, 0, 'echo "still-$((1 + 1))"');
    await expectScreen(page, 0, /^still-2\s*\nws>\s*$/m);

    // The save says that the log is incomplete and where it stops, and the saved text has no end.
    const saved = (await saveFirstPaneLog(page, target)).toString('utf8');
    const logged = fs.statSync(path.join(runtime!.dir, 'brisquel-pane-0.log')).size;
    expect(logged).toBeLessThanOrEqual(DISK_BYTES);
    expect(logged).toBeGreaterThan(DISK_BYTES / 2);
    expect(saved).toContain(`[This log is incomplete: it stops here, after ${logged} bytes of the pane's output.`);
    expect(saved).not.toContain('TAIL42END');
    expect(saved.trimEnd().endsWith('what the pane showed after that was not logged.]')).toBe(true);
    await expect.poll(() => server.stderr()).toMatch(new RegExp(`\\[save_log\\] Pane 0 saved to: .*incomplete, it stops after ${logged} bytes`));

    // Said once: dismissed, it stays away while the pane goes on writing.
    await note.getByRole('button').click();
    await expect(note).toHaveCount(0);
    await typeIn(page, 0, 'seq 1 50000 | tail -c 300000; echo "again-$((2 + 1))"');
    await expectScreen(page, 0, /^again-3\s*\nws>\s*$/m);
    await expect(note).toHaveCount(0);
    expect(server.stderr().match(/\[pane_log\] .* is incomplete/g) ?? []).toHaveLength(1);
  } finally {
    runtime?.unmount();
  }
});
