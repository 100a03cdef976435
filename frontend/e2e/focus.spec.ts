// Closing a menu, panel or dialog gives the focus back to the active terminal: what the user types
// next reaches the pane.
import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';
import { cell, expectScreen, openFirstBash, prepareHome } from './bashPanes';

test.describe.configure({ timeout: 90_000 });

async function typedTextReachesPane(page: Page, n: number): Promise<void> {
  await expect(cell(page, 0).locator('.xterm-helper-textarea')).toBeFocused();
  await page.keyboard.type(`echo focus-${n}-$((${n}*2))`);
  await page.keyboard.press('Enter');
  await expectScreen(page, 0, new RegExp(`^focus-${n}-${n * 2}$`, 'm'));
}

test('typing reaches the active pane after it is opened from the session panel, and after the floating panel, the layout menu and the settings dialog close', async ({ page, brisquel }) => {
  prepareHome(brisquel);
  const server = await brisquel.start();
  await openFirstBash(page, server);
  // The pane opened from the session panel has the keys once the panel has closed.
  await typedTextReachesPane(page, 0);

  // A press on the terminal closes the floating session panel.
  await page.getByTestId('toolbar-session').click();
  await expect(page.getByTestId('session-panel')).toHaveCount(1);
  await cell(page, 0).locator('.xterm-screen').click({ force: true });
  await expect(page.getByTestId('session-panel')).toHaveCount(0);
  await typedTextReachesPane(page, 1);

  // A layout chosen from the layout menu.
  await page.getByTestId('toolbar-layout').click();
  await page.getByTestId('layout-tab').click();
  await expect(page.getByTestId('layout-tab')).toHaveCount(0);
  await typedTextReachesPane(page, 2);

  // The settings dialog takes the focus, keeps Tab inside, and Escape gives the focus back.
  await page.getByTestId('toolbar-settings').click();
  const dialog = page.getByTestId('settings-dialog');
  await expect(dialog).toBeVisible();
  const focusInside = () => dialog.evaluate((d) => d.contains(document.activeElement));
  await expect.poll(focusInside).toBe(true);
  const stops = await dialog.locator('button:not([disabled]), input:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex="-1"])').count();
  for (let i = 0; i <= stops; i++) {
    await page.keyboard.press('Tab');
    expect(await focusInside()).toBe(true);
  }
  await page.keyboard.press('Shift+Tab');
  expect(await focusInside()).toBe(true);
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await typedTextReachesPane(page, 3);
});
