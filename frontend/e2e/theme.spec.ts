// A terminal theme chosen in the settings reaches every open terminal pane, whatever runs in it (a
// local shell, OpenSSH, the built-in SSH client) and whatever it went through: shown or hidden in
// another tab, reconnected, through vim and a paste, a font-size change and a window resize.
import fs from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from '@playwright/test';
import { test, expect, openAccepted, type Brisquel } from './fixtures';
import { cell, dismissRequirements, expectScreen, prepareHome, typeIn } from './bashPanes';
import { nssWrapperEnv, Sshd } from './sshd';
import { colourCounts } from './screenPixels';
import { setClipboard } from './servedClipboard';

test.describe.configure({ timeout: 240_000 });

const LIGHT_BG = '#ffffff';

// A saved session of a local bash pane and an OpenSSH pane to `web`, in tabs.
function session(b: Brisquel): void {
  prepareHome(b, { confirm_on_close_pane: false });
  const panes = [
    { id: 0, host: '', shellType: 'bash', name: 'bash', baseName: 'bash', serializedContent: '', wasConnected: true },
    { id: 1, host: 'web', shellType: 'ssh', name: 'web', baseName: 'web', serializedContent: '', wasConnected: true },
  ];
  const s = { panes, gridConfig: { pane_ids: [0, 1], rows: 1, cols: 2 }, layoutMode: 'tab' };
  fs.writeFileSync(path.join(b.configHome, 'brisquel', 'session.json'), JSON.stringify(s), { mode: 0o600 });
}

// The colour most of the element's pixels have, as #rrggbb, from a screenshot.
async function mainColour(page: Page, el: Locator): Promise<string> {
  const [[best]] = await colourCounts(page, await el.screenshot());
  return `#${best.toString(16).padStart(6, '0')}`;
}

// Every terminal pane, the hidden ones too, has the light theme's background: in xterm's colours and
// on screen once its tab shows it.
async function expectEveryPaneLight(page: Page): Promise<void> {
  const ids = await page.getByTestId('pane-cell').evaluateAll((els) => els.map((e) => Number(e.getAttribute('data-pane-id'))));
  expect(ids.length).toBeGreaterThan(2);
  for (const id of ids) {
    await expect(cell(page, id).locator('.xterm-scrollable-element')).toHaveCSS('background-color', 'rgb(255, 255, 255)');
  }
  for (let i = 0; i < ids.length; i++) {
    await tab(page, i).click();
    await expect(cell(page, ids[i])).not.toHaveClass(/hidden/);
    await expect.poll(() => mainColour(page, cell(page, ids[i]).locator('.xterm-screen')), { message: `pane ${ids[i]} on screen` }).toBe(LIGHT_BG);
  }
}

const tab = (page: Page, i: number) => page.getByTestId('pane-tab').nth(i).getByTestId('pane-name');
const status = (page: Page, id: number) => page.locator(`[data-testid="pane-tab"][data-pane-id="${id}"] [data-status]`);

let sshd: Sshd;
test.beforeEach(async () => {
  sshd = await Sshd.start();
  test.skip(!sshd.privileged, 'built-in panes need PTYs and password logins: the root sshd (run as root)');
});
test.afterEach(async () => {
  await sshd.stop();
});

const dialog = (page: Page) => page.getByTestId('settings-dialog');
async function inSettings(page: Page, section: string, act: () => Promise<unknown>): Promise<void> {
  await page.getByTestId('toolbar-settings').click();
  await expect(dialog(page)).toBeVisible();
  await dialog(page).locator(`.bq-settings-nav [data-section="${section}"]`).click();
  await act();
  await page.keyboard.press('Escape');
  await expect(dialog(page)).toHaveCount(0);
}

test('a theme change reaches every open terminal pane, shown or hidden, local, OpenSSH and built-in SSH', async ({ page, brisquel }) => {
  session(brisquel);
  sshd.writeClientHome(brisquel.home, 'web');
  await page.setViewportSize({ width: 900, height: 700 });
  const server = await brisquel.start({ env: nssWrapperEnv(brisquel) });
  await openAccepted(page, server);
  await dismissRequirements(page);
  await expectScreen(page, 0, /ws> /);
  await tab(page, 1).click();
  await expectScreen(page, 1, /\$ /);

  await inSettings(page, 'terminal-common', () => dialog(page).getByLabel('Terminal backend').selectOption('builtin'));
  await tab(page, 1).click();
  await cell(page, 1).locator('.xterm-screen').click();
  await page.keyboard.press('Control+n');
  await expect(page.getByTestId('pane-tab')).toHaveCount(3);
  await expectScreen(page, 2, /\$ /);
  await typeIn(page, 2, 'vim');
  await expectScreen(page, 2, /^~/m);
  await page.keyboard.type(':q');
  await page.keyboard.press('Enter');
  await expectScreen(page, 2, /^\$ vim\s*\n\$ \s*$/m);
  await setClipboard(page, server, 'echo pasted-one\necho pasted-two\n', 1);
  await cell(page, 2).locator('.xterm-screen').click({ button: 'right' });
  await expectScreen(page, 2, /^(\$ )?pasted-two$/m);
  await typeIn(page, 2, 'exit');
  await expect(status(page, 2)).toHaveAttribute('data-status', 'Disconnected');
  await page.keyboard.press('Control+r');
  await expect(status(page, 2)).toHaveAttribute('data-status', 'Connected');
  await expectScreen(page, 2, /\$ \s*$/);
  await inSettings(page, 'appearance-terminal', () => dialog(page).getByRole('button', { name: 'Increase' }).click());
  await tab(page, 0).click();
  await cell(page, 0).locator('.xterm-screen').click();
  for (let n = 4; n <= 9; n++) {
    await page.keyboard.press('Control+n');
    await expect(page.getByTestId('pane-tab')).toHaveCount(n);
    await tab(page, 0).click();
    await cell(page, 0).locator('.xterm-screen').click();
  }
  await page.getByTestId('tab-bar').evaluate((el) => (el.scrollLeft = el.scrollWidth));
  await page.setViewportSize({ width: 1280, height: 800 });
  await tab(page, 2).click();
  await inSettings(page, 'appearance-terminal', () => dialog(page).getByLabel('Terminal Theme').selectOption('github-light'));
  await expectEveryPaneLight(page);
});

// The renderer of a desktop with a GPU draws the background itself, in its canvas.
test('with the GPU renderer too, hidden and reconnected panes take the theme', async ({ page, brisquel }) => {
  session(brisquel);
  sshd.writeClientHome(brisquel.home, 'web');
  await page.addInitScript(() => ((window as unknown as { __BRISQUEL_WINDOW__: unknown }).__BRISQUEL_WINDOW__ = { hardwareGl: true }));
  const server = await brisquel.start({ env: nssWrapperEnv(brisquel) });
  await openAccepted(page, server);
  await dismissRequirements(page);
  await expect(cell(page, 0).locator('.xterm-screen canvas').first()).toBeAttached();
  await expect(status(page, 1)).toHaveAttribute('data-status', 'Connected');
  await inSettings(page, 'terminal-common', () => dialog(page).getByLabel('Terminal backend').selectOption('builtin'));
  await tab(page, 1).click();
  await cell(page, 1).locator('.xterm-screen').click();
  await page.keyboard.press('Control+n');
  await expect(status(page, 2)).toHaveAttribute('data-status', 'Connected');
  // The shell takes what was typed ahead once it reads.
  await typeIn(page, 2, 'exit');
  await expect(status(page, 2)).toHaveAttribute('data-status', 'Disconnected');
  await page.keyboard.press('Control+r');
  await expect(status(page, 2)).toHaveAttribute('data-status', 'Connected');
  await tab(page, 0).click();
  await inSettings(page, 'appearance-terminal', () => dialog(page).getByLabel('Terminal Theme').selectOption('github-light'));
  await expectEveryPaneLight(page);
});
