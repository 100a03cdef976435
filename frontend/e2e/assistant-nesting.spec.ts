// An answer or a markdown file nested thousands of levels deep, which the renderer cannot take, is
// still shown whole, as plain text under a notice saying so; shallower text is rendered as before.
import type { Locator } from '@playwright/test';
import { expect } from './fixtures';
import { openFirstBash } from './bashPanes';
import { aiPanel, askWithCtrlSlash, prepareHome, test } from './llmServer';

const NOTICE = 'This text could not be formatted and is shown as plain text';

const deep = (marker: string): string => `${marker.repeat(10_000)}deep\n\nEND-x`;

// In pieces of a kilobyte, as an endpoint streams them.
const pieces = (text: string): string[] => Array.from({ length: Math.ceil(text.length / 1024) }, (_, i) => text.slice(i * 1024, (i + 1) * 1024));

async function shownPlainWhole(answer: Locator, text: string): Promise<void> {
  await expect(answer.getByRole('note')).toHaveText(NOTICE);
  await expect(answer.locator('pre.bq-markdown-plain')).toContainText('END-x');
  expect(await answer.locator('pre.bq-markdown-plain').textContent()).toBe(text);
}

test('deeply nested answers are shown as text with a notice, and the next answer is rendered', async ({ page, brisquel, llm }) => {
  prepareHome(brisquel, llm);
  const server = await brisquel.start();
  await openFirstBash(page, server);
  llm.chunks = pieces(deep('> '));
  await askWithCtrlSlash(page, 'quote deeply');
  const exchanges = aiPanel(page).locator('.bq-ai-exchange');
  await shownPlainWhole(exchanges.last().locator('.bq-markdown'), deep('> '));

  const prompt = aiPanel(page).getByPlaceholder('Ask a follow-up');
  for (const [ask, chunks] of [
    ['now a list', pieces(deep('- '))],
    ['now ordinary', ['> a **bold** ', 'quote\n\n- item\n\nEND-x']],
  ] as const) {
    llm.chunks = [...chunks];
    await expect(prompt).toBeEnabled();
    await prompt.fill(ask);
    await prompt.press('Enter');
    await expect(exchanges.last().locator('.bq-ai-request')).toHaveText(ask);
    await expect(exchanges.last().locator('.bq-markdown')).toContainText('END-x');
  }
  await shownPlainWhole(exchanges.nth(1).locator('.bq-markdown'), deep('- '));
  const ordinary = exchanges.last().locator('.bq-markdown');
  await expect(ordinary.locator('blockquote strong')).toHaveText('bold');
  await expect(ordinary.getByRole('note')).toHaveCount(0);
  await expect(aiPanel(page).locator('.bq-ai-error')).toHaveCount(0);
});

test('a deeply nested markdown file is previewed as text with a notice', async ({ page, brisquel, llm }) => {
  prepareHome(brisquel, llm);
  const server = await brisquel.start();
  await openFirstBash(page, server);
  await page.getByTestId('toolbar-preview').click();
  const panel = page.getByRole('complementary', { name: 'File Preview' });
  await expect(panel).toBeVisible();
  const files = [
    { name: 'quotes.md', mimeType: 'text/markdown', buffer: Buffer.from(deep('> ')) },
    { name: 'list.md', mimeType: 'text/markdown', buffer: Buffer.from(deep('- ')) },
  ];
  await panel.getByTestId('preview-picker').setInputFiles(files);
  for (const [name, marker] of [['quotes.md', '> '], ['list.md', '- ']] as const) {
    await panel.getByRole('tab', { name }).click();
    await shownPlainWhole(panel.locator('.bq-markdown'), deep(marker));
  }
});
