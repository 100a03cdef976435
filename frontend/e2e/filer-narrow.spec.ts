// A file pane in a narrow grid cell: three columns on a 1000 px page leave the pane about 321 px, less
// than its toolbar's one line. Every toolbar button must still lie inside the pane, be what a click
// at its centre hits (not the pane beside it), and work by mouse and by keyboard.
import fs from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { filerInGrid } from './filerSetup';

test.use({ viewport: { width: 1000, height: 700 } });

// Whether a click at the centre of `button` reaches it.
async function hitAtCentre(page: Page, button: Locator): Promise<boolean> {
  const box = (await button.boundingBox())!;
  const handle = await button.elementHandle();
  return page.evaluate(
    ([x, y, el]) => {
      const hit = document.elementFromPoint(x, y);
      return hit !== null && (hit === el || el.contains(hit));
    },
    [box.x + box.width / 2, box.y + box.height / 2, handle!] as const,
  );
}

test('in a 321 px cell every file-pane toolbar action stays inside the pane and works', async ({ page, brisquel }, testInfo) => {
  test.setTimeout(60_000);
  // The restored bash pane, its file pane, and a terminal after that: three columns.
  const { filer } = await filerInGrid(page, brisquel, 3, 3);
  const pane = filer.getByTestId('filer-pane');
  await expect(pane.getByTestId('filer-path')).toHaveValue(brisquel.home);

  const paneBox = (await pane.boundingBox())!;
  expect(paneBox.width, 'the pane is as narrow as a third of the page').toBeLessThanOrEqual(330);
  const toolbar = pane.getByTestId('filer-toolbar');
  const buttons = toolbar.locator('button.bq-filer-tool');
  const actions = await buttons.evaluateAll((els) => els.map((e) => e.getAttribute('data-action')));
  expect(actions).toEqual(expect.arrayContaining(['upload', 'download', 'mkdir', 'touch', 'copy', 'paste']));
  await page.screenshot({ path: testInfo.outputPath('narrow-file-pane.png') });
  for (const action of actions) {
    const button = toolbar.locator(`[data-action="${action}"]`);
    const box = (await button.boundingBox())!;
    expect(box.x, `${action} starts inside the pane`).toBeGreaterThanOrEqual(paneBox.x);
    expect(box.x + box.width, `${action} ends inside the pane`).toBeLessThanOrEqual(paneBox.x + paneBox.width);
    expect(box.y + box.height, `${action} lies above the pane's bottom`).toBeLessThanOrEqual(paneBox.y + paneBox.height);
    expect(await hitAtCentre(page, button), `a click on ${action} reaches it`).toBe(true);
  }

  // Buttons that a one-line bar pushed out of the pane work: Upload's menu by a click, a new folder
  // from the keyboard alone.
  await toolbar.locator('[data-action="upload"]').click();
  await expect(page.getByRole('menu')).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(page.getByRole('menu')).toHaveCount(0);

  const mkdir = toolbar.locator('[data-action="mkdir"]');
  await mkdir.focus();
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog');
  await expect(dialog).toContainText('Enter new directory name:');
  await page.keyboard.type('made from the narrow bar');
  await page.keyboard.press('Enter');
  await expect(dialog).toHaveCount(0);
  await expect.poll(() => fs.existsSync(path.join(brisquel.home, 'made from the narrow bar'))).toBe(true);
});
