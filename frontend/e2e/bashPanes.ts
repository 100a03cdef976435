// Real bash panes in the served page: a home with a short known prompt, the first pane opened from the
// session panel, typing, reading a pane's screen and its pseudo-terminal size.
import fs from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from '@playwright/test';
import { expect, openAccepted, waitForLog, type Brisquel, type Server } from './fixtures';
import { DEFAULT_SETTINGS } from '../src/settings';

// A home whose bash shows a short known prompt, and settings that restore the session (with `more`
// settings over them).
export function prepareHome(b: Brisquel, more: Record<string, unknown> = {}): void {
  const rc = `PS1='ws> '\nunset PROMPT_COMMAND\nHISTFILE=/dev/null\n`;
  fs.writeFileSync(path.join(b.home, '.bashrc'), rc);
  fs.writeFileSync(path.join(b.home, '.bash_profile'), rc);
  const dir = path.join(b.configHome, 'brisquel');
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(dir, 'settings.json'), JSON.stringify({ ...DEFAULT_SETTINGS, restore_on_startup: true, ...more }));
}

export const cell = (page: Page, id: number): Locator => page.locator(`[data-testid="pane-cell"][data-pane-id="${id}"]`);
export const screen = (page: Page, id: number): Locator => cell(page, id).locator('.xterm-rows');
export const screenText = async (page: Page, id: number): Promise<string> => (await screen(page, id).innerText()).replace(/\u00a0/g, ' ');

export async function typeIn(page: Page, id: number, text: string): Promise<void> {
  await cell(page, id).locator('.xterm-screen').click();
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

export async function expectScreen(page: Page, id: number, pattern: RegExp): Promise<void> {
  await expect.poll(() => screenText(page, id), { message: `pane ${id} shows ${pattern}` }).toMatch(pattern);
}

// Saves the first pane's log with Ctrl+S (the save dialog scripted to answer `target`); what was saved.
export async function saveFirstPaneLog(page: Page, target: string): Promise<Buffer> {
  await cell(page, 0).locator('.xterm-screen').click();
  await page.keyboard.press('Control+s');
  await expect.poll(() => fs.existsSync(target), { message: `${target} is written` }).toBe(true);
  return fs.readFileSync(target);
}

export async function chooseLayout(page: Page, mode: 'tab' | 'grid', limit?: number): Promise<void> {
  await page.getByTestId('toolbar-layout').click();
  if (mode === 'tab') {
    await page.getByTestId('layout-tab').click();
  } else {
    await page.getByTestId(`layout-${mode}`).hover();
    await page.getByTestId(`layout-limit-${limit}`).click();
  }
  await expect(page.getByTestId('pane-grid')).toHaveAttribute('data-layout', mode);
}

// The size `stty size` reports in a pane, read from a marked echo.
export async function sttySize(page: Page, id: number, tag: string): Promise<[number, number]> {
  await typeIn(page, id, `echo ${tag}:$(stty size):end`);
  const re = new RegExp(`${tag}:(\\d+) (\\d+):end`);
  await expectScreen(page, id, re);
  const m = re.exec(await screenText(page, id))!;
  return [Number(m[1]), Number(m[2])];
}

// The tool check may list what this machine lacks (no agent in the test's environment); it is not
// what these tests are about.
export async function dismissRequirements(page: Page): Promise<void> {
  const dialog = page.getByRole('dialog', { name: 'Required Program Check' });
  if (await dialog.isVisible()) await dialog.getByRole('button', { name: 'OK' }).click();
}

export async function savedSessions(server: Server): Promise<number> {
  return (server.stderr().match(/\[save_session\] Session saved/g) ?? []).length;
}

// Opens the page on a started server and a first bash pane from the session panel's local shell; the floating panel
// closes once the pane is open.
export async function openFirstBash(page: Page, server: Server): Promise<void> {
  await openAccepted(page, server);
  await expect(page.getByTestId('workspace')).toHaveCount(1);
  await dismissRequirements(page);
  await page.getByTestId('session-row-bash').dblclick();
  await waitForLog(server, /\[App\] Terminal 0 initialized/);
  await expectScreen(page, 0, /ws> /);
  await expect(page.getByTestId('session-panel')).toHaveCount(0);
}
