// The page whose program stopped: killed under it, the page says so at once and every pane shows as
// dead; given the address of a new run in the same tab, the page starts again from that run and its
// panes are live ones, not the dead ones of the old run.
import fs from 'node:fs';
import path from 'node:path';
import { test, expect, freePort, openAccepted, waitForLog, type Brisquel } from './fixtures';
import { cell, dismissRequirements, expectScreen, prepareHome, screenText, typeIn } from './bashPanes';

test.describe.configure({ timeout: 120_000 });

// Three bash panes in tabs, restored and connected at start.
function threeBashTabs(b: Brisquel): void {
  prepareHome(b, { confirm_on_close_pane: false });
  const panes = [0, 1, 2].map((id) => ({ id, host: '', shellType: 'bash', name: `bash-${id + 1}`, baseName: 'bash', serializedContent: '', wasConnected: true }));
  const session = { panes, gridConfig: { pane_ids: [0, 1, 2], rows: 1, cols: 1 }, layoutMode: 'tab' };
  fs.writeFileSync(path.join(b.configHome, 'brisquel', 'session.json'), JSON.stringify(session), { mode: 0o600 });
}

const statuses = (page: import('@playwright/test').Page) =>
  page.locator('[data-testid="pane-tab"] [data-status]').evaluateAll((els) => els.map((e) => e.getAttribute('data-status')));

test('a killed backend is said at once with every pane dead, and a new run in the same tab replaces the dead panes', async ({ page, brisquel }, testInfo) => {
  threeBashTabs(brisquel);
  const port = await freePort();
  const first = await brisquel.start({ port });
  await openAccepted(page, first);
  await dismissRequirements(page);
  await expect.poll(() => statuses(page)).toEqual(['Connected', 'Connected', 'Connected']);
  await expectScreen(page, 0, /ws> /);
  await typeIn(page, 0, 'echo old-$((6*7))');
  await expectScreen(page, 0, /^old-42$/m);

  first.process.kill('SIGKILL');
  await first.exited;
  const notice = page.getByTestId('connection-lost');
  await expect(notice).toBeVisible();
  await expect(notice).toContainText('Connection lost');
  await expect.poll(() => statuses(page)).toEqual(['Disconnected', 'Disconnected', 'Disconnected']);
  await page.screenshot({ path: testInfo.outputPath('connection-lost.png') });
  // Keys typed now reach nothing and are not kept for the next run.
  await page.keyboard.type('echo typed-while-dead');
  await page.keyboard.press('Enter');

  // The new run serves the same address with its own token, given to this tab.
  const second = await brisquel.start({ port });
  await page.evaluate((token) => {
    window.location.hash = `token=${token}`;
  }, second.token);
  await waitForLog(second, /\[App\] Session restored: 3 panes/);
  await expect(page.getByTestId('connection-lost')).toHaveCount(0);
  await expect.poll(() => statuses(page)).toEqual(['Connected', 'Connected', 'Connected']);
  await expectScreen(page, 0, /ws> /);
  await typeIn(page, 0, 'echo new-$((40+2))');
  await expectScreen(page, 0, /^new-42$/m);
  expect(await screenText(page, 0)).not.toContain('typed-while-dead');
  expect(second.stderr()).not.toContain('typed-while-dead');
  await expect(cell(page, 0)).toBeVisible();
});

test('the lost-connection notice follows the interface language', async ({ page, brisquel }) => {
  prepareHome(brisquel, { language: 'ja' });
  const server = await brisquel.start();
  await openAccepted(page, server);
  await expect(page.getByTestId('workspace')).toHaveCount(1);
  await waitForLog(server, /\[App\] /);
  server.process.kill('SIGKILL');
  await expect(page.getByTestId('connection-lost')).toContainText('接続が切れました');
});
