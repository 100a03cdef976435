// What the assistant and the autocomplete are given of a real bash pane taller than the history
// setting, how the suggestion list sits over the terminal before any panel was ever opened, and how a
// long error of the endpoint shows in the panel. Against the small OpenAI-style server of llmServer.ts.
import type { Locator, Page } from '@playwright/test';
import { expect } from './fixtures';
import { cell, expectScreen, openFirstBash, typeIn } from './bashPanes';
import { aiPanel, askWithCtrlSlash, prepareHome, test } from './llmServer';

test.describe.configure({ timeout: 120_000 });
// Tall enough that the pane has more rows than the history setting takes.
test.use({ viewport: { width: 1280, height: 1000 } });

const HISTORY_LINES = 30;

const rowCount = (page: Page): Promise<number> => cell(page, 0).locator('.xterm-rows > div').count();

async function box(l: Locator): Promise<{ x: number; y: number; width: number; height: number }> {
  const b = await l.boundingBox();
  if (!b) throw new Error('not laid out');
  return b;
}

test('a cleared pane taller than the history setting gives its text to the autocomplete and the assistant, and the list floats over the terminal', async ({ page, brisquel, llm }) => {
  prepareHome(brisquel, llm, {
    llm_terminal_history_lines: HISTORY_LINES,
    enable_autocomplete: true,
    llm_autocomplete_model: 'auto-b',
    llm_autocomplete_delay_ms: 300,
  });
  const server = await brisquel.start();
  await openFirstBash(page, server);
  const rows = await rowCount(page);
  expect(rows, 'the pane is taller than the history setting').toBeGreaterThan(HISTORY_LINES);

  // No panel has been opened yet: the list floats over the terminal and leaves its size alone.
  llm.autocomplete = [{ replacement: 'echo suggested', replace_entire_input: true, description: '' }];
  const screenBox = await box(cell(page, 0).locator('.xterm-screen'));
  await cell(page, 0).locator('.xterm-screen').click();
  await page.keyboard.type('ech');
  const list = cell(page, 0).getByRole('listbox');
  await expect(list.getByRole('option')).toHaveText(['echo suggested']);
  expect(await list.evaluate((el) => getComputedStyle(el).position)).toBe('absolute');
  expect(await list.evaluate((el) => getComputedStyle(el.querySelector('ul')!).listStyleType)).toBe('none');
  const listBox = await box(list);
  expect(listBox.y).toBeGreaterThanOrEqual(screenBox.y);
  expect(listBox.y + listBox.height).toBeLessThanOrEqual(screenBox.y + screenBox.height);
  expect(await box(cell(page, 0).locator('.xterm-screen'))).toEqual(screenBox);
  expect(await rowCount(page)).toBe(rows);
  await page.keyboard.press('Escape');
  await expect(list).toHaveCount(0);
  await page.keyboard.press('Control+u');

  // The marker comes from the shell's arithmetic, so the typed command never holds it.
  const marker = 'ERROR: disk 42 full';
  const seen = llm.completions().length;
  await typeIn(page, 0, 'clear; echo "ERROR: disk $((6 * 7)) full"');
  await expectScreen(page, 0, /^ERROR: disk 42 full\s*\nws>\s*$/m);
  // The next prompt's output asks for suggestions with the pane's text.
  await expect
    .poll(() => llm.completions().slice(seen).some((r) => r.body.includes(marker)), { message: 'an autocomplete request holds the marker' })
    .toBe(true);

  await askWithCtrlSlash(page, 'what went wrong?');
  await expect(aiPanel(page)).toBeVisible();
  await expect.poll(() => llm.chats().length).toBe(1);
  const body = JSON.parse(llm.chats()[0]!.body) as { messages: Array<{ role: string; content: string }> };
  expect(body.messages.map((m) => m.content).join('\n')).toContain(marker);
  await expect(aiPanel(page).locator('.bq-ai-context').first()).toContainText('Added terminal log');
});

test('a long error of the endpoint wraps inside the panel', async ({ page, brisquel, llm }) => {
  prepareHome(brisquel, llm);
  const server = await brisquel.start();
  await openFirstBash(page, server);
  llm.mode = 'server-error';
  // Words and one long unbroken token (a request id), as servers write them; short of the length the
  // backend cuts an error's text at.
  const words = Array.from({ length: 12 }, (_, i) => `word${i}`).join(' ');
  llm.errorMessage = `upstream failed: ${words} request=${'0123456789abcdef'.repeat(9)} end-of-message`;
  await askWithCtrlSlash(page, 'anything');
  const error = aiPanel(page).locator('.bq-ai-error');
  await expect(error).toContainText('end-of-message');
  const fits = await error.evaluate((el) => el.scrollWidth <= el.clientWidth);
  expect(fits, 'the error needs no horizontal scrolling').toBe(true);
  const errorBox = await box(error);
  const panelBox = await box(aiPanel(page));
  expect(errorBox.x + errorBox.width).toBeLessThanOrEqual(panelBox.x + panelBox.width);
  // Every line of it lies inside the panel, the last word included.
  const endBox = await error.evaluate((el) => {
    const range = document.createRange();
    const text = el.firstChild!;
    const at = text.textContent!.indexOf('end-of-message');
    range.setStart(text, at);
    range.setEnd(text, at + 'end-of-message'.length);
    const r = range.getBoundingClientRect();
    return { right: r.right };
  });
  expect(endBox.right).toBeLessThanOrEqual(panelBox.x + panelBox.width);
});
