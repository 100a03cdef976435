// What an endpoint sends cannot freeze the page: a 2 MB answer streamed in 1 KB pieces of short
// paragraphs leaves the terminal echoing within seconds while it comes, stops at the answer's bound
// with the notice in the panel, and a suggestion too long to be a command line is never offered.
import type { Page } from '@playwright/test';
import { expect } from './fixtures';
import { cell, openFirstBash, screenText } from './bashPanes';
import { aiPanel, askWithCtrlSlash, prepareHome, test } from './llmServer';

test.describe.configure({ timeout: 180_000 });

const CUT_NOTICE = 'The answer was too long and was cut here; the rest was not received';

// Piece `i`: about a thousand characters in a hundred short paragraphs.
const piece = (i: number): string => Array.from({ length: 100 }, (_, j) => `p${i}-${j}`).join('\n\n') + '\n\n';

async function echoesWithinSeconds(page: Page, tag: string): Promise<void> {
  await cell(page, 0).locator('.xterm-screen').click();
  await page.keyboard.type(`echo ${tag}`);
  await page.keyboard.press('Enter');
  await expect
    .poll(() => screenText(page, 0), { message: `the terminal echoes ${tag}`, timeout: 5_000 })
    .toMatch(new RegExp(`^${tag}\\s*$`, 'm'));
}

test('a 2 MB answer: the terminal keeps echoing, the panel shows the answer up to the cut and says so', async ({ page, brisquel, llm }) => {
  prepareHome(brisquel, llm);
  const server = await brisquel.start();
  await openFirstBash(page, server);
  llm.stepped = true;
  llm.chunks = Array.from({ length: 2048 }, (_, i) => piece(i));
  await askWithCtrlSlash(page, 'write a lot');
  const exchange = aiPanel(page).locator('.bq-ai-exchange').last();
  await expect(exchange.locator('.bq-markdown')).toContainText('p0-99');

  // The answer comes in bursts; between them the terminal answers each key within seconds.
  for (let round = 0; (await exchange.getAttribute('data-running')) === 'true'; round++) {
    expect(round).toBeLessThan(40);
    llm.allow(32);
    await echoesWithinSeconds(page, `alive-${round}`);
  }
  await expect(exchange.getByText(CUT_NOTICE)).toBeVisible();
  await expect.poll(() => llm.aborted, { message: 'the request was stopped at the cut' }).toBe(1);
  // The bound (256 KiB) falls inside piece 306: what came before it is drawn in the end, whatever the
  // pace of the drawing, and nothing past it ever arrives.
  const answer = exchange.locator('.bq-markdown');
  await expect(answer).toContainText('p300-0', { timeout: 60_000 });
  const shown = await answer.innerText();
  expect(shown).not.toContain('p320-0');
  expect(shown.length).toBeGreaterThan(150_000);
  await expect(exchange.locator('.bq-ai-error')).toHaveCount(0);
  await echoesWithinSeconds(page, 'after-the-cut');
  // The panel takes the next request as usual.
  llm.stepped = false;
  llm.chunks = ['short ', 'answer'];
  const prompt = aiPanel(page).getByPlaceholder('Ask a follow-up');
  await expect(prompt).toBeEnabled();
  await prompt.fill('and now briefly');
  await prompt.press('Enter');
  await expect(aiPanel(page).locator('.bq-ai-exchange').last().locator('.bq-markdown')).toHaveText('short answer');
});

test('a suggestion too long to be a command line is never offered, a long description is shortened', async ({ page, brisquel, llm }) => {
  prepareHome(brisquel, llm, { enable_autocomplete: true, llm_autocomplete_model: 'auto-b', llm_autocomplete_delay_ms: 300 });
  const server = await brisquel.start();
  await openFirstBash(page, server);
  llm.autocomplete = [
    { replacement: `echo ${'x'.repeat(200_000)}`, replace_entire_input: true, description: 'huge' },
    { replacement: 'ls -la', replace_entire_input: true, description: 'd'.repeat(100_000) },
  ];
  await cell(page, 0).locator('.xterm-screen').click();
  await page.keyboard.type('l');
  const options = cell(page, 0).getByRole('listbox').getByRole('option');
  await expect(options).toHaveCount(1);
  const text = await options.first().innerText();
  expect(text.startsWith('ls -la')).toBe(true);
  expect(text.length).toBeLessThan(600);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Enter');
  await expect.poll(() => screenText(page, 0)).toMatch(/ws> ls -la\s*$/m);
});
