// Every layout change refits every visible view and tells each pseudo-terminal its new size.
import fs from 'node:fs';
import path from 'node:path';
import type { Page } from '@playwright/test';
import { test, expect, openAccepted, type Brisquel } from './fixtures';
import { cell, chooseLayout, dismissRequirements, expectScreen, openFirstBash, prepareHome, screen, screenText, sttySize } from './bashPanes';

test.describe.configure({ timeout: 90_000 });

const rowsShown = (page: Page, id: number) => screen(page, id).locator(':scope > div').count();

async function expectFitted(page: Page, id: number, tag: string): Promise<void> {
  const [rows] = await sttySize(page, id, tag);
  expect(rows).toBe(await rowsShown(page, id));
}

test('after Ctrl+N and after opening the search bar, stty size in every pane equals the rows shown', async ({ page, brisquel }) => {
  prepareHome(brisquel);
  const server = await brisquel.start();
  await openFirstBash(page, server);
  await chooseLayout(page, 'grid', 2);
  await cell(page, 0).locator('.xterm-screen').click();
  await page.keyboard.press('Control+n');
  await expectScreen(page, 1, /ws> /);
  // A third pane opens a second row: the two panes above lose rows.
  const before = await rowsShown(page, 0);
  await cell(page, 1).locator('.xterm-screen').click();
  await page.keyboard.press('Control+n');
  await expectScreen(page, 2, /ws> /);
  await expect.poll(() => rowsShown(page, 0)).toBeLessThan(before);
  for (const id of [0, 1, 2]) await expectFitted(page, id, `dup${id}`);

  const rowsNoBar = await rowsShown(page, 0);
  await cell(page, 0).locator('.xterm-screen').click();
  await page.keyboard.press('Control+f');
  await expect.poll(() => rowsShown(page, 0)).toBeLessThan(rowsNoBar);
  await cell(page, 0).locator('.xterm-screen').click();
  await expectFitted(page, 0, 'bar0');
  await expectFitted(page, 1, 'bar1');
});

// A session of `count` bash panes side by side, each connected when it was saved, with the saved screen
// `kept-screen-<id>`.
function restoredSession(brisquel: Brisquel, count: number): void {
  const panes = Array.from({ length: count }, (_, id) => ({ id, host: '', shellType: 'bash', name: `bash-${id + 1}`, baseName: 'bash', serializedContent: `kept-screen-${id}\r\n`, wasConnected: true }));
  const session = { panes, gridConfig: { pane_ids: panes.map((p) => p.id), rows: 1, cols: count }, layoutMode: 'grid', maxGridCols: count };
  fs.writeFileSync(path.join(brisquel.configHome, 'brisquel', 'session.json'), JSON.stringify(session), { mode: 0o600 });
}

test('a restored pane started before its view was laid out shows its saved screen above its prompt, and its pseudo-terminal has the rows shown', async ({ page, brisquel }) => {
  prepareHome(brisquel);
  restoredSession(brisquel, 2);
  const server = await brisquel.start();
  await openAccepted(page, server);
  await dismissRequirements(page);
  for (const id of [0, 1]) {
    await expectScreen(page, id, new RegExp(`kept-screen-${id}[\\s\\S]*ws> `));
    await expectFitted(page, id, `restored${id}`);
  }
});

// A program that writes a line wider than its pane at once and never redraws it (as a key's pass-phrase
// prompt does): the whole line is on the screen, wrapped, whatever width the view had on its way to
// its cell.
test("a restored pane's first line, wider than its pane and never redrawn, is shown whole", async ({ page, brisquel }) => {
  prepareHome(brisquel);
  const line = `begin-${'0123456789'.repeat(9)}-end`;
  const rc = `printf '%s' '${line}'\nread -r REPLY\n`;
  fs.writeFileSync(path.join(brisquel.home, '.bashrc'), rc);
  fs.writeFileSync(path.join(brisquel.home, '.bash_profile'), rc);
  restoredSession(brisquel, 2);
  const server = await brisquel.start();
  await openAccepted(page, server);
  await dismissRequirements(page);
  for (const id of [0, 1]) {
    await expect.poll(async () => (await screenText(page, id)).replace(/\n/g, ''), { message: `pane ${id} shows the whole line` }).toContain(line);
  }
  // The pane is narrower than the line: it was wrapped, not shown on one row.
  expect(await screenText(page, 0)).not.toContain(line);
});
