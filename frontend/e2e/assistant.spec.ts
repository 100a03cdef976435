// The assistant against the real backend and a small OpenAI-compatible server of the test's own (Node's
// http on 127.0.0.1): Ctrl+/ with the pane's last lines, an answer growing chunk by chunk, Stop, a
// follow-up, failures of every kind, the model lists, and command suggestions under a bash pane.
import type { Locator, Page } from '@playwright/test';
import { expect, waitForLog } from './fixtures';
import { openFirstBash } from './bashPanes';
import { KEY, aiPanel, askWithCtrlSlash, prepareHome, test, type Mode } from './llmServer';

test.describe.configure({ timeout: 120_000 });

const cell = (page: Page, id: number): Locator => page.locator(`[data-testid="pane-cell"][data-pane-id="${id}"]`);
const screenText = async (page: Page, id: number): Promise<string> =>
  (await cell(page, id).locator('.xterm-rows').innerText()).replace(/\u00a0/g, ' ');

async function expectScreen(page: Page, id: number, pattern: RegExp): Promise<void> {
  await expect.poll(() => screenText(page, id), { message: `pane ${id} shows ${pattern}` }).toMatch(pattern);
}

async function typeIn(page: Page, text: string): Promise<void> {
  await cell(page, 0).locator('.xterm-screen').click();
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

const panel = aiPanel;
const exchanges = (page: Page) => panel(page).locator('.bq-ai-exchange');

async function followUp(page: Page, text: string): Promise<void> {
  const prompt = panel(page).getByPlaceholder('Ask a follow-up');
  await expect(prompt).toBeEnabled();
  await prompt.fill(text);
  await prompt.press('Enter');
}

test('Ctrl+/ sends the last lines, the answer grows chunk by chunk, Stop keeps it, a follow-up carries it', async ({ page, brisquel, llm }) => {
  prepareHome(brisquel, llm);
  const server = await brisquel.start();
  await openFirstBash(page, server);
  await typeIn(page, 'seq 1 100');
  await expectScreen(page, 0, /^100\s*\nws>\s*$/m);

  llm.stepped = true;
  llm.chunks = ['Hello ', 'world', ' and more'];
  await askWithCtrlSlash(page, '  what happened?  ');
  await expect(panel(page)).toBeVisible();
  await expect.poll(() => llm.chats().length).toBe(1);
  const first = llm.chats()[0]!;
  expect(first.headers.authorization).toBe(`Bearer ${KEY}`);
  const body = JSON.parse(first.body) as { model: string; messages: Array<{ role: string; content: string }> };
  expect(body.model).toBe('chat-a');
  expect(body.messages[0]!.content).toContain('97\n98\n99\n100\nws>');
  expect(body.messages[0]!.content).not.toContain('\n96\n');
  expect(body.messages.at(-1)).toEqual({ role: 'user', content: 'what happened?' });

  const answer = exchanges(page).last().locator('.bq-markdown');
  await expect(answer).toHaveText('Hello');
  await expect(exchanges(page).last().locator('.bq-ai-meta')).toContainText('chat-a');
  await expect(exchanges(page).last().locator('.bq-ai-badge')).toHaveText('Local');
  llm.step();
  await expect(answer).toHaveText('Hello world');

  await panel(page).getByRole('button', { name: 'Stop response' }).click();
  await expect(exchanges(page).last().getByText('Response stopped')).toBeVisible();
  await expect.poll(() => llm.aborted).toBe(1);
  await expect(answer).toHaveText('Hello world');
  await expect(exchanges(page).last().locator('.bq-ai-error')).toHaveCount(0);

  llm.stepped = false;
  llm.chunks = ['Then ', 'it ended.'];
  await followUp(page, 'and then?');
  await expect(exchanges(page).last().locator('.bq-markdown')).toHaveText('Then it ended.');
  const second = JSON.parse(llm.chats()[1]!.body) as { messages: Array<{ role: string; content: string }> };
  expect(second.messages.slice(1)).toEqual([
    { role: 'user', content: 'what happened?' },
    { role: 'assistant', content: 'Hello world' },
    { role: 'user', content: 'and then?' },
  ]);
  expect(server.stderr()).toContain('[LLM input]');
  expect(server.stderr()).not.toContain(KEY);
});

test('a 401, a 500, a bad event line, a refused connection and a silent server each show an error, and the next request works', async ({ page, brisquel, llm }) => {
  prepareHome(brisquel, llm);
  const server = await brisquel.start({ env: { BRISQUEL_LLM_SILENCE_MS: '1500' } });
  await openFirstBash(page, server);
  await askWithCtrlSlash(page, 'first');
  await expect(exchanges(page).last().locator('.bq-markdown')).toHaveText('Hello world');

  const cases: Array<[Mode | 'refused', RegExp]> = [
    ['unauthorized', /HTTP 401: Invalid API key/],
    ['server-error', /HTTP 500: the model fell over/],
    ['bad-sse', /not JSON: \{this is not json/],
    ['refused', /Could not reach the LLM endpoint/],
    ['silent', /sent nothing for 1 s/],
  ];
  for (const [mode, error] of cases) {
    if (mode === 'refused') await llm.close();
    else llm.mode = mode;
    await followUp(page, `try ${mode}`);
    await expect(exchanges(page).last().locator('.bq-ai-error')).toHaveText(error);
    // What came before the bad line stays above the error.
    if (mode === 'bad-sse') await expect(exchanges(page).last().locator('.bq-markdown')).toHaveText('ok');
    if (mode === 'refused') await llm.listen(llm.port);
    llm.mode = 'ok';
    await followUp(page, `after ${mode}`);
    await expect(exchanges(page).last().locator('.bq-markdown')).toHaveText('Hello world');
  }
  expect(server.stderr()).not.toContain(KEY);
});

test('the reload button fills both model selects from the endpoint', async ({ page, brisquel, llm }) => {
  prepareHome(brisquel, llm);
  const server = await brisquel.start();
  await openFirstBash(page, server);
  await page.getByTestId('toolbar-settings').click();
  const dialog = page.getByTestId('settings-dialog');
  await dialog.locator('.bq-settings-nav [data-section="llm-input"]').click();
  await dialog.getByRole('button', { name: 'Reload model list' }).click();
  const selects = dialog.locator('select');
  await expect.poll(async () => (await selects.nth(0).locator('option').allTextContents()).join(',')).toContain('auto-b');
  const models = llm.requests.filter((r) => r.url === '/v1/models');
  expect(models).toHaveLength(1);
  expect(models[0]!.headers.authorization).toBe(`Bearer ${KEY}`);
  const texts = await Promise.all([0, 1, 2].map(async (i) => (await selects.nth(i).locator('option').allTextContents()).join(',')));
  expect(texts.filter((t) => t.includes('chat-a') && t.includes('auto-b')).length).toBeGreaterThanOrEqual(2);
});

test('suggestions appear after the quiet delay, stale ones are dropped, a chosen one writes no control character, full-screen programs get none', async ({ page, brisquel, llm }) => {
  prepareHome(brisquel, llm, { enable_autocomplete: true, llm_autocomplete_model: 'auto-b', llm_autocomplete_delay_ms: 300 });
  const server = await brisquel.start();
  await openFirstBash(page, server);
  llm.autocomplete = [{ replacement: 'echo picked\r\u001b[31m', replace_entire_input: true, description: 'prints picked' }];

  await cell(page, 0).locator('.xterm-screen').click();
  await page.keyboard.type('ech');
  const list = cell(page, 0).getByRole('listbox');
  await expect(list.getByRole('option')).toHaveText(['echo picked[31mprints picked']);
  // The prompt's own output asked once already, with an empty line; the typed one asks with its text.
  const bodies = llm.completions().map((r) => JSON.parse(r.body) as { model: string; messages: Array<{ content: string }> });
  const asked = bodies.find((b) => b.messages[1]!.content.includes('Current input: "ech"'));
  expect(asked?.model).toBe('auto-b');

  await page.keyboard.press('ArrowRight');
  await expect(list.getByRole('option').first()).toHaveAttribute('aria-selected', 'true');
  await page.keyboard.press('Enter');
  await expectScreen(page, 0, /ws> echo picked\[31m\s*$/m);
  // Nothing ran: the line waits for the user's own Enter.
  expect(await screenText(page, 0)).not.toMatch(/^picked/m);
  await page.keyboard.press('Enter'); // with no row selected, Enter goes to the shell
  await expectScreen(page, 0, /^picked\[31m\s*$/m);

  // An answer that comes after a further key press is dropped. Output asks too (its echo, the next
  // prompt), so the server holds every request until the test lets them go.
  llm.holdAutocomplete = true;
  const before = llm.completions().length;
  await page.keyboard.type('l');
  await expect.poll(() => llm.completions().length).toBeGreaterThan(before);
  const afterFirst = llm.completions().length;
  await page.keyboard.type('s');
  await expect.poll(() => llm.completions().length).toBeGreaterThan(afterFirst);
  llm.holdAutocomplete = false;
  for (let i = 0; i < 10; i++) llm.step();
  await waitForLog(server, /\[Autocomplete\] Discard pane 0: newer request exists/);
  await expect(list.getByRole('option')).toHaveCount(1);
  await page.keyboard.press('Escape');
  await expect(list).toHaveCount(0);
  await page.keyboard.press('Control+u');

  // On the alternate screen no request goes out; back on the main screen they do again.
  await page.keyboard.type("printf '\\e[?1049h'");
  await page.keyboard.press('Enter');
  await expect.poll(() => screenText(page, 0)).not.toContain('picked');
  const onAlt = llm.completions().length;
  await page.keyboard.type('xy');
  await page.waitForTimeout(1200); // four times the delay: a request would have gone out by now
  expect(llm.completions().length).toBe(onAlt);
  await expect(list).toHaveCount(0);
  await page.keyboard.press('Control+u');
  await page.keyboard.type("printf '\\e[?1049l'");
  await page.keyboard.press('Enter');
  await page.keyboard.type('ec');
  await expect.poll(() => llm.completions().length).toBeGreaterThan(onAlt);
  await expect(list.getByRole('option')).toHaveCount(1);
});
