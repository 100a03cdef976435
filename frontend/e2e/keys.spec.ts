// Keys the page acts on never reach the shell, keys no shortcut claims do, and keystrokes never reach
// the backend's log.
import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';
import { expectScreen, openFirstBash, prepareHome, screenText, typeIn } from './bashPanes';

test.describe.configure({ timeout: 90_000 });

const status = (page: Page, s: string) => page.locator(`[data-status="${s}"]`);

test('Ctrl+PageUp and Ctrl+PageDown reach the program; Ctrl+R on a stopped pane sends nothing to the shell; no key is logged', async ({ page, brisquel }) => {
  prepareHome(brisquel);
  const server = await brisquel.start();
  await openFirstBash(page, server);

  // cat -v shows any escape sequence that reached the terminal as visible text. Keys typed before bash
  // has handed the terminal back from its line editor arrive untranslated (Enter as ^M): wait for cat.
  // No shortcut claims Ctrl+PageUp or Ctrl+PageDown: they are the program's (its tab keys).
  await typeIn(page, 0, "echo cat-''ready; cat -v");
  await expectScreen(page, 0, /^cat-ready$/m);
  await page.keyboard.type('a');
  await page.keyboard.press('Control+PageUp');
  await page.keyboard.type('b');
  await page.keyboard.press('Control+PageDown');
  await page.keyboard.type('c');
  await page.keyboard.press('Enter');
  await expectScreen(page, 0, /^a\^\[\[5;5~b\^\[\[6;5~c$/m);
  await page.keyboard.press('Control+d');

  // Ctrl+R restarts the exited pane; the new shell gets nothing from the key.
  await typeIn(page, 0, 'exit');
  await expect(status(page, 'Disconnected')).toHaveCount(1);
  await page.keyboard.press('Control+r');
  await expect(status(page, 'Connected')).toHaveCount(1);
  await typeIn(page, 0, 'echo after-$((20+1))');
  await expectScreen(page, 0, /^after-21$/m);
  const text = await screenText(page, 0);
  expect(text).not.toMatch(/\^R|reverse-i-search/);
  expect(text).toMatch(/^ws> echo after-\$\(\(20\+1\)\)$/m);

  await page.keyboard.press('Control+x');
  expect(server.stderr()).not.toMatch(/keydown/);
});
