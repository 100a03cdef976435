// The workspace with real bash panes: grid and tabs, typing, broadcast, resizing, search, copy and
// paste, and the session restored after a restart.
import fs from 'node:fs';
import path from 'node:path';
import { test, expect, freePort, openAccepted, waitForLog } from './fixtures';
import { cell, chooseLayout, dismissRequirements, expectScreen, openFirstBash, prepareHome, screen, screenText, sttySize, typeIn } from './bashPanes';

test.describe.configure({ timeout: 120_000 });

test('four bash panes: grid and tabs, typing, broadcast, resize, search, copy and paste, restore', async ({ page, brisquel }, testInfo) => {
  prepareHome(brisquel);
  const port = await freePort();
  const server = await brisquel.start({ port });
  // One pane from the session panel, three more by duplicating the active pane.
  await openFirstBash(page, server);
  for (let i = 1; i <= 3; i++) {
    await cell(page, i - 1).locator('.xterm-screen').click();
    await page.keyboard.press('Control+n');
    await expectScreen(page, i, /ws> /);
  }
  await chooseLayout(page, 'grid', 2);
  await expect(page.getByTestId('pane-cell')).toHaveCount(4);
  await expect(page.getByTestId('pane-name')).toHaveText(['bash-1', 'bash-2', 'bash-3', 'bash-4']);
  await expect(page.locator('[data-testid="pane-bar"] [data-status="Connected"]')).toHaveCount(4);

  // Typing reaches the pane typed in, and only it.
  await typeIn(page, 0, 'echo hello-$((6*7))');
  await expectScreen(page, 0, /^hello-42$/m);
  for (const id of [1, 2, 3]) expect(await screenText(page, id)).not.toMatch(/hello-42/);
  await page.screenshot({ path: testInfo.outputPath('workspace-grid.png') });

  // Tabs show one pane at a time; a tab makes its pane the visible one. Then back to the grid.
  await chooseLayout(page, 'tab');
  await expect(page.getByTestId('pane-tab')).toHaveCount(4);
  await expect(page.locator('.bq-pane-cell:not(.hidden)')).toHaveCount(1);
  await page.getByTestId('pane-tab').nth(2).getByTestId('pane-name').click();
  await expect(cell(page, 2)).not.toHaveClass(/hidden/);
  await expect(cell(page, 0)).toHaveClass(/hidden/);
  await page.screenshot({ path: testInfo.outputPath('workspace-tabs.png') });
  await chooseLayout(page, 'grid', 2);
  await expect(page.locator('.bq-pane-cell.hidden')).toHaveCount(0);

  // Broadcast on for panes 0 and 3: typing in 0 reaches 1 and 2, not 3 (whose own broadcast is on).
  await cell(page, 0).getByTestId('pane-broadcast').click();
  await cell(page, 3).getByTestId('pane-broadcast').click();
  await typeIn(page, 0, 'echo bc-$((40+2))x');
  for (const id of [0, 1, 2]) await expectScreen(page, id, /^bc-42x$/m);
  expect(await screenText(page, 3)).not.toMatch(/bc-/);
  await cell(page, 0).getByTestId('pane-broadcast').click();
  await cell(page, 3).getByTestId('pane-broadcast').click();

  // The pseudo-terminal follows the window's size.
  const rowsShown = () => screen(page, 1).locator(':scope > div').count();
  const [rows1, cols1] = await sttySize(page, 1, 'size1');
  expect(rows1).toBe(await rowsShown());
  await page.setViewportSize({ width: 900, height: 560 });
  await expect.poll(rowsShown).toBeLessThan(rows1);
  const [rows2, cols2] = await sttySize(page, 1, 'size2');
  expect(rows2).toBe(await rowsShown());
  expect(cols2).toBeLessThan(cols1);
  await page.setViewportSize({ width: 1280, height: 768 });

  // Search finds the word in pane 0's scrollback.
  await cell(page, 0).getByTestId('pane-search').click();
  await page.getByTestId('search-input').fill('hello-42');
  await expect(page.getByTestId('search-count')).toHaveText(/^1\/1$/);
  await page.getByTestId('search-input').fill('no-such-word');
  await expect(page.getByTestId('search-count')).toHaveText('No results');
  await page.getByTestId('search-input').press('Escape');
  await expect(page.getByTestId('search-bar')).toHaveCount(0);

  // A multi-line selection is copied (auto mode) and pasted with a right click, intact.
  await typeIn(page, 2, "clear; printf 'alpha one\\nbeta two\\ngamma three\\n'");
  await expectScreen(page, 2, /^gamma three$/m);
  // The clear left a clean screen, and what it cleared is still in the scrollback.
  expect(await screenText(page, 2)).toMatch(/^alpha one\s*\n/);
  const rows = screen(page, 2).locator(':scope > div');
  const rowCount = await rows.count();
  await cell(page, 2).getByTestId('pane-search').click();
  await page.getByTestId('search-input').fill('bc-42x');
  await expect(page.getByTestId('search-count')).toHaveText('1/1');
  await page.getByTestId('search-input').press('Escape');
  // The closed search bar gives its room back: the rows move once the view is refit.
  await expect(page.getByTestId('search-bar')).toHaveCount(0);
  await expect(rows).toHaveCount(rowCount);
  const first = rows.filter({ hasText: /^alpha one/ }).first();
  const last = rows.filter({ hasText: /^gamma three/ }).first();
  const a = (await first.boundingBox())!;
  const z = (await last.boundingBox())!;
  const lastText = (await last.innerText()).trimEnd();
  const charWidth = (await cell(page, 2).locator('.xterm-rows').boundingBox())!.width / cols1;
  await page.mouse.move(a.x + 1, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(z.x + charWidth * (lastText.length + 3), z.y + z.height / 2, { steps: 5 });
  await page.mouse.up();
  await typeIn(page, 3, 'cat > ~/pasted.txt');
  // bash ends bracketed paste once it runs the command; give that output a moment to arrive.
  await expectScreen(page, 3, /cat > ~\/pasted\.txt\s*$/);
  await page.waitForTimeout(500);
  await cell(page, 3).locator('.xterm-screen').click({ button: 'right' });
  await expectScreen(page, 3, /^gamma three\s*$/m);
  await page.keyboard.press('Enter');
  await page.keyboard.press('Control+d');
  const pasted = path.join(brisquel.home, 'pasted.txt');
  await expect.poll(() => (fs.existsSync(pasted) ? fs.readFileSync(pasted, 'utf8') : '')).toBe('alpha one\nbeta two\ngamma three\n');

  // Restart with restore on: the same panes come back, with their screens, and reconnect.
  await cell(page, 1).locator('.xterm-screen').click();
  await page.getByTestId('pane-bar').nth(1).getByTestId('pane-more').click();
  await page.getByRole('menuitem', { name: 'Rename...' }).click();
  await page.getByTestId('pane-rename').fill('second');
  await page.getByTestId('pane-rename').press('Enter');
  // A save that the last output started may land after the rename: wait for the one that holds it.
  const sessionFile = path.join(brisquel.configHome, 'brisquel', 'session.json');
  await expect.poll(() => (fs.existsSync(sessionFile) ? fs.readFileSync(sessionFile, 'utf8') : '')).toContain('second');
  await server.stop();

  const again = await brisquel.start({ port });
  const page2 = await page.context().newPage();
  await page.close();
  await openAccepted(page2, again);
  await waitForLog(again, /\[App\] Session restored: 4 panes/);
  await dismissRequirements(page2);
  await expect(page2.getByTestId('pane-name')).toHaveText(['bash-1', 'second', 'bash-3', 'bash-4']);
  await expect(page2.getByTestId('pane-grid')).toHaveAttribute('data-layout', 'grid');
  await expectScreen(page2, 0, /^hello-42$/m);
  await expect(page2.locator('[data-testid="pane-bar"] [data-status="Connected"]')).toHaveCount(4);
  await typeIn(page2, 1, 'echo back-$((1+1))');
  await expectScreen(page2, 1, /^back-2$/m);
  await page2.screenshot({ path: testInfo.outputPath('workspace-restored.png') });
});

test('links in terminal output open only through the backend\'s opener', async ({ page, brisquel }) => {
  prepareHome(brisquel);
  const opened = path.join(brisquel.root, 'opened.txt');
  const opener = path.join(brisquel.root, 'opener.sh');
  fs.writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  const server = await brisquel.start({ env: { BRISQUEL_TEST_OPENER: opener } });
  await openFirstBash(page, server);

  const clickText = async (text: string) => {
    const row = screen(page, 0).locator(':scope > div').filter({ hasText: new RegExp(`^${text}`) }).first();
    const box = (await row.boundingBox())!;
    const cols = Number(/(\d+)x\d+/.exec(/Terminal 0 initialized: (\d+x\d+)/.exec(server.stderr())![1])![1]);
    const x = box.x + (box.width / cols) * 3;
    await page.mouse.move(x, box.y + box.height / 2);
    await page.mouse.move(x + 2, box.y + box.height / 2);
    await page.mouse.click(x + 2, box.y + box.height / 2);
  };
  await typeIn(page, 0, 'clear; echo https://example.test/path-1');
  await expectScreen(page, 0, /^https:\/\/example\.test\/path-1\s*$/m);
  await clickText('https://example.test/path-1');
  await expect.poll(() => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8') : '')).toBe('https://example.test/path-1\n');

  // A hyperlink that a program prints (OSC 8) opens its address the same way, never in the page.
  await typeIn(page, 0, "clear; printf '\\e]8;;https://example.test/osc-8\\e\\\\named-link\\e]8;;\\e\\\\\\n'");
  await expectScreen(page, 0, /^named-link\s*$/m);
  await clickText('named-link');
  await expect.poll(() => fs.readFileSync(opened, 'utf8')).toBe('https://example.test/path-1\nhttps://example.test/osc-8\n');
  // One to a local file is no link at all.
  await typeIn(page, 0, "clear; printf '\\e]8;;file:///etc/passwd\\e\\\\file-link\\e]8;;\\e\\\\\\n'");
  await expectScreen(page, 0, /^file-link\s*$/m);
  await clickText('file-link');
  await page.waitForTimeout(500);
  expect(fs.readFileSync(opened, 'utf8')).toBe('https://example.test/path-1\nhttps://example.test/osc-8\n');
  expect(page.context().pages()).toHaveLength(1);
});

test('a flood far beyond what the backend lets a pane have outstanding reaches the screen in full', async ({ page, brisquel }) => {
  prepareHome(brisquel);
  const server = await brisquel.start();
  await openFirstBash(page, server);
  // The bridge's socket runs in a worker, so receiving the flood leaves the page's main thread free.
  expect(page.workers().map((w) => w.url())).toContainEqual(expect.stringMatching(/\/assets\/socketWorker[^/]*\.js$/));
  // 40 MB is ten times what the backend lets a pane have outstanding. Once the page reports parsed
  // output at all, those reports alone let the pane read on: a byte left unreported stalls it for good.
  await typeIn(page, 0, "yes | head -c 40000000; clear; echo flood-''shown");
  await expect.poll(() => screenText(page, 0), { timeout: 60_000 }).toMatch(/^flood-shown\s*$/m);
  await typeIn(page, 0, 'echo typed-$((6*7))');
  await expectScreen(page, 0, /^typed-42\s*$/m);
});

test('with many tabs at 1280 px the active tab is scrolled into view, its close button whole', async ({ page, brisquel }, testInfo) => {
  prepareHome(brisquel, { confirm_on_close_pane: false });
  const ids = [0, 1, 2, 3, 4, 5, 6, 7, 8];
  const panes = ids.map((id) => ({ id, host: '', shellType: 'bash', name: `bash-${id + 1}`, baseName: 'bash', serializedContent: '', wasConnected: true }));
  // The last tab is the active one.
  const session = { panes, gridConfig: { pane_ids: ids, rows: 1, cols: 1 }, layoutMode: 'tab', activePaneId: 8 };
  fs.writeFileSync(path.join(brisquel.configHome, 'brisquel', 'session.json'), JSON.stringify(session), { mode: 0o600 });
  await page.setViewportSize({ width: 1280, height: 768 });
  const server = await brisquel.start();
  await openAccepted(page, server);
  await dismissRequirements(page);
  await expect(page.getByTestId('pane-tab')).toHaveCount(9);
  const active = page.locator('[data-testid="pane-tab"].is-active');
  await expect(active).toHaveAttribute('data-pane-id', '8');
  await expectScreen(page, 8, /ws> /);

  // The active tab and its close button lie whole inside the strip's visible part and the window.
  const activeOnScreen = async () => {
    const strip = (await page.getByTestId('tab-bar').boundingBox())!;
    const right = Math.min(strip.x + strip.width, page.viewportSize()!.width) + 0.5;
    const box = (await active.boundingBox())!;
    const close = (await active.getByTestId('pane-close').boundingBox())!;
    return box.x >= strip.x - 0.5 && box.x + box.width <= right && close.x + close.width <= right;
  };
  await expect.poll(activeOnScreen).toBe(true);
  // A new pane from the keyboard becomes the active tab, after the last one.
  await cell(page, 8).locator('.xterm-screen').click();
  await page.keyboard.press('Control+n');
  await expect(page.getByTestId('pane-tab')).toHaveCount(10);
  await expect(page.getByTestId('pane-tab').last()).toHaveClass(/is-active/);
  await expect.poll(activeOnScreen).toBe(true);
  await page.screenshot({ path: testInfo.outputPath('many-tabs.png') });
});
