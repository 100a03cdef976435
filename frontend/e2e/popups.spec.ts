// Menus and dialogs opened inside a pane stand above every pane. In a 2x2 grid the upload menu of the
// file pane in the top row reaches into the pane below it: each of its rows must be what a click at
// that point hits, and the upload button shows no tooltip (which would cover the menu) while it is open.
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { filerInGrid } from './filerSetup';

// The text of the menu row at the centre of `name`'s row, as the page hit-tests it.
async function rowHitAtCentre(page: Page, name: string): Promise<string | null> {
  const box = await page.getByRole('menuitem', { name, exact: true }).boundingBox();
  if (!box) return null;
  return page.evaluate(
    ([x, y]) => document.elementFromPoint(x, y)?.closest('[role="menuitem"]')?.textContent ?? null,
    [box.x + box.width / 2, box.y + box.height / 2] as const,
  );
}

test("a file pane's upload menu in the grid stands above the pane below it", async ({ page, brisquel }, testInfo) => {
  test.setTimeout(60_000);
  // The restored bash pane's file pane, then two terminals after it: a 2x2 grid with the file pane
  // at the top right.
  const { cells, filer } = await filerInGrid(page, brisquel, 2, 4);
  const below = (await cells.nth(3).boundingBox())!;

  const upload = filer.locator('[data-action="upload"]');
  await expect(upload).toHaveAttribute('title', 'Upload');
  await upload.click();
  const menu = page.getByRole('menu');
  await expect(menu).toBeVisible();
  const box = (await menu.boundingBox())!;
  expect(box.y + box.height, 'the menu reaches into the pane below').toBeGreaterThan(below.y + 10);
  await page.screenshot({ path: testInfo.outputPath('upload-menu-grid.png') });
  for (const name of ['File', 'Files', 'Folder']) expect(await rowHitAtCentre(page, name), name).toBe(name);
  await expect(upload).not.toHaveAttribute('title', /.*/);

  await page.keyboard.press('Escape');
  await expect(menu).toHaveCount(0);
  await expect(upload).toHaveAttribute('title', 'Upload');
});
