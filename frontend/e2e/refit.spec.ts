// Every layout change refits every visible view and tells each pseudo-terminal its new size.
import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';
import { cell, chooseLayout, expectScreen, openFirstBash, prepareHome, screen, sttySize } from './bashPanes';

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
