import { test, expect } from './fixtures';

test('a context menu opened near the window edge stays inside it', async ({ page, brisquel }, testInfo) => {
  const server = await brisquel.start();
  await page.goto(`${server.origin}?view=controls`);
  await expect(page.getByTestId('last-action')).toBeAttached();
  const { width, height } = page.viewportSize()!;
  for (const [x, y] of [
    [width - 5, height - 5],
    [width - 5, 5],
    [5, height - 5],
  ]) {
    await page.mouse.click(x, y, { button: 'right' });
    const menu = page.getByRole('menu').first();
    await expect(menu).toBeVisible();
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const box = (await menu.boundingBox())!;
    expect(box.x).toBeGreaterThanOrEqual(0);
    expect(box.y).toBeGreaterThanOrEqual(0);
    expect(box.x + box.width).toBeLessThanOrEqual(width);
    expect(box.y + box.height).toBeLessThanOrEqual(height);
    // It went only as far as needed: against the right edge at 200 px, flush with the bottom.
    if (x > width / 2) expect(box.x).toBe(width - 200);
    if (y > height / 2) expect(Math.abs(box.y + box.height - height)).toBeLessThanOrEqual(1);
    if (x > width / 2) await page.screenshot({ path: testInfo.outputPath(`context-menu-${y > height / 2 ? 'bottom' : 'top'}-right.png`) });
    await page.keyboard.press('Escape');
    await expect(menu).toHaveCount(0);
  }

  // The submenu of a menu at the bottom opens upwards and inside the window too.
  await page.mouse.click(width - 5, height - 5, { button: 'right' });
  await page.getByText('More').hover();
  const sub = page.getByRole('menu').nth(1);
  await expect(sub).toBeVisible();
  const sbox = (await sub.boundingBox())!;
  expect(sbox.y + sbox.height).toBeLessThanOrEqual(height);
  expect(sbox.x + sbox.width).toBeLessThanOrEqual(width);
  await sub.getByText('Sub action').click();
  await expect(page.getByTestId('last-action')).toHaveText('sub-1');
});

test('dialogs answer the keyboard in a real browser', async ({ page, brisquel }) => {
  const server = await brisquel.start();
  await page.goto(`${server.origin}?view=controls`);
  await page.getByRole('button', { name: 'Input' }).click();
  await page.keyboard.type('web-01');
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('last-action')).toHaveText('input:web-01');
  await page.getByRole('button', { name: 'Confirm' }).click();
  await page.keyboard.press('Escape');
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await page.getByRole('button', { name: 'Overwrite' }).click();
  await expect(page.getByRole('dialog', { name: 'File Already Exists' })).toContainText('notes.txt');
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('last-action')).toHaveText('overwritten');
});

test('a dialog with Cancel as the default takes no Enter, trusts on Space at its confirm button', async ({ page, brisquel }) => {
  const server = await brisquel.start();
  await page.goto(`${server.origin}?view=controls`);
  const open = page.getByRole('button', { name: 'Cancel first' });
  const dialog = page.getByRole('dialog', { name: 'Careful' });
  await open.click();
  await expect(dialog.getByRole('button', { name: 'Cancel' })).toBeFocused();
  await page.keyboard.press('Enter');
  await dialog.getByRole('button', { name: 'Trust' }).focus();
  await page.keyboard.press('Enter');
  await expect(dialog).toBeVisible();
  await expect(page.getByTestId('last-action')).toHaveText('');
  await page.keyboard.press('Space');
  await expect(page.getByTestId('last-action')).toHaveText('trusted');
  await expect(dialog).toHaveCount(0);

  await open.click();
  await page.keyboard.press('Space');
  await expect(page.getByTestId('last-action')).toHaveText('careful-cancelled');
  await open.click();
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
});
