// An answer that breaks after part of it came shows that part, then the error set apart below it,
// saying how it broke and after how many bytes, in English and in Japanese; "could not reach" is said
// only when the endpoint never answered. Bytes that are not UTF-8, a lone escaped surrogate and a
// character cut in two become U+FFFD or come out whole, and the answer goes on to its end.
import type { Locator, Page } from '@playwright/test';
import { expect } from './fixtures';
import { openFirstBash } from './bashPanes';
import { askWithCtrlSlash, prepareHome, test, type LlmServer } from './llmServer';

test.describe.configure({ timeout: 180_000 });

const head = (extra = ''): string => `HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n${extra}\r\n`;
const delta = (content: string): string => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;
const chunk = (data: string): string => `${Buffer.byteLength(data).toString(16)}\r\n${data}\r\n`;
const DONE = 'data: [DONE]\n\n';
const BEFORE = [delta('Hello before-bad-chunk'), delta('good '), delta('partial answer ')];
const BEFORE_BYTES = Buffer.byteLength(BEFORE.join(''));
const ARRIVED = 'Hello before-bad-chunkgood partial answer';
const ERROR_EVENT = 'data: {"error":{"message":"the model ran out of memory"}}\n\n';
const LAST = delta('last words');

const texts = {
  en: { title: 'AI Chat', followUp: 'Ask a follow-up' },
  ja: { title: 'AIチャット', followUp: '追加で聞きたいこと' },
} as const;
type Language = keyof typeof texts;

interface BreakCase {
  name: string;
  pieces: () => Array<string | Buffer>;
  refused?: boolean;
  arrived: string;
  error: Record<Language, RegExp>;
}

const broke = (bytes: number | string, en: string, ja: string): Record<Language, RegExp> => ({
  en: new RegExp(`^The answer broke off here, after ${bytes} bytes: ${en}`),
  ja: new RegExp(`^応答はここで途切れました \\(${bytes} バイト受信後\\): ${ja}`),
});

const BREAKS: BreakCase[] = [
  {
    name: 'a chunked encoding error',
    pieces: () => [head('Transfer-Encoding: chunked\r\n'), ...BEFORE.map(chunk), 'zz\r\nnot a chunk\r\n'],
    arrived: ARRIVED,
    error: broke(BEFORE_BYTES, "the answer's chunked transfer encoding was broken \\(.*chunked-encoding\\)$", '応答のチャンク転送エンコーディングが壊れていました \\(.*chunked-encoding\\)$'),
  },
  {
    name: 'a body cut short of its length',
    pieces: () => [head('Content-Length: 100000\r\n'), ...BEFORE],
    arrived: ARRIVED,
    error: broke(BEFORE_BYTES, 'the connection closed before the answer was complete \\(transfer closed with', '応答が終わる前に接続が閉じられました \\(transfer closed with'),
  },
  {
    name: 'an error event',
    pieces: () => [head(), ...BEFORE, ERROR_EVENT, delta('never shown')],
    arrived: ARRIVED,
    error: broke(
      BEFORE_BYTES + Buffer.byteLength(ERROR_EVENT),
      'the endpoint reported an error: the model ran out of memory$',
      'エンドポイントがエラーを報告しました: the model ran out of memory$',
    ),
  },
  {
    name: 'a line too long',
    pieces: () => [head(), ...BEFORE, `data: ${'x'.repeat(1024 * 1024 + 10)}`],
    arrived: ARRIVED,
    error: broke('\\d+', 'the event stream could not be read \\(event stream line longer than 1048576 bytes\\)$', 'イベントストリームを読み取れませんでした \\(event stream line longer than 1048576 bytes\\)$'),
  },
  {
    name: 'a last event cut inside its JSON',
    pieces: () => [head(), ...BEFORE, 'data: {"choices":[{"del'],
    arrived: ARRIVED,
    error: broke(BEFORE_BYTES + 23, 'the connection closed before the answer was complete \\(the body ended inside an event\\)$', '応答が終わる前に接続が閉じられました \\(the body ended inside an event\\)$'),
  },
  {
    name: 'an endpoint that is not there',
    pieces: () => [],
    refused: true,
    arrived: '',
    error: {
      en: /^Could not reach the LLM endpoint http:\/\/127\.0\.0\.1:\d+\/v1\/chat\/completions: .+/,
      ja: /^LLMエンドポイント http:\/\/127\.0\.0\.1:\d+\/v1\/chat\/completions に接続できませんでした: .+/,
    },
  },
];

const panel = (page: Page, language: Language): Locator => page.getByRole('complementary', { name: texts[language].title });

async function ask(page: Page, language: Language, text: string, first: boolean): Promise<Locator> {
  if (first) {
    await askWithCtrlSlash(page, text);
  } else {
    const prompt = panel(page, language).getByPlaceholder(texts[language].followUp);
    await expect(prompt).toBeEnabled();
    await prompt.fill(text);
    await prompt.press('Enter');
  }
  const exchange = panel(page, language).locator('.bq-ai-exchange').last();
  await expect(exchange.locator('.bq-ai-request')).toHaveText(text);
  return exchange;
}

// The answer's text, then below it and apart from it the error.
async function expectArrivedThenError(exchange: Locator, arrived: string, error: RegExp): Promise<void> {
  const alert = exchange.getByRole('alert');
  await expect(alert).toHaveText(error);
  await expect(exchange).toHaveAttribute('data-running', 'false');
  if (arrived === '') {
    await expect(exchange.locator('.bq-markdown')).toHaveCount(0);
    return;
  }
  const answer = exchange.locator('.bq-markdown');
  await expect(answer).toHaveText(arrived);
  const after = await answer.evaluate((a, e) => (a.compareDocumentPosition(e as Node) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0, await alert.elementHandle());
  expect(after, 'the error comes after the answer').toBe(true);
  expect(await answer.evaluate((a) => a.contains(document.querySelector('.bq-ai-error')))).toBe(false);
  await expect(alert).toHaveAttribute('data-after-content', 'true');
  await expect(alert).toHaveCSS('border-left-width', '3px');
}

async function withEndpointClosed(llm: LlmServer, run: () => Promise<void>): Promise<void> {
  await llm.close();
  try {
    await run();
  } finally {
    await llm.listen(llm.port);
  }
}

for (const language of ['en', 'ja'] as const) {
  test(`each way an answer breaks shows what arrived, then how it broke (${language})`, async ({ page, brisquel, llm }, testInfo) => {
    prepareHome(brisquel, llm, { language });
    const server = await brisquel.start();
    await openFirstBash(page, server);
    for (const [i, c] of BREAKS.entries()) {
      await test.step(c.name, async () => {
        llm.raw = c.pieces();
        const run = async (): Promise<void> => expectArrivedThenError(await ask(page, language, `break ${i}`, i === 0), c.arrived, c.error[language]);
        if (c.refused) await withEndpointClosed(llm, run);
        else await run();
      });
    }
    await page.screenshot({ path: testInfo.outputPath(`broken-answers-${language}.png`) });

    // Control: a plain answer that ends with [DONE] shows exactly as before, with no error.
    llm.raw = null;
    llm.chunks = ['Hello ', 'world'];
    const plain = await ask(page, language, 'plain', false);
    await expect(plain.locator('.bq-markdown')).toHaveText('Hello world');
    await expect(plain).toHaveAttribute('data-running', 'false');
    await expect(plain.getByRole('alert')).toHaveCount(0);
  });
}

interface GoesOnCase {
  name: string;
  pieces: () => Array<string | Buffer>;
  shown: string;
}

const raw = (text: string): Buffer => Buffer.from(text, 'utf8');
const rawDelta = (...parts: Buffer[]): Buffer => Buffer.concat([raw('data: {"choices":[{"delta":{"content":"'), ...parts, raw('"}}]}\n\n')]);
const wholeLine = raw(delta('日本語の答え'));
const inside本 = wholeLine.indexOf(raw('本')) + 1;

const GOES_ON: GoesOnCase[] = [
  {
    name: 'a byte that is not UTF-8',
    pieces: () => [head(), rawDelta(raw('before '), Buffer.from([0xff])), delta(' after'), DONE],
    shown: 'before \uFFFD after',
  },
  {
    name: 'a lone escaped surrogate',
    pieces: () => [head(), 'data: {"choices":[{"delta":{"content":"lone \\ud800"}}]}\n\n', delta(' then more'), DONE],
    shown: 'lone \uFFFD then more',
  },
  {
    name: 'a character split between two deltas',
    pieces: () => [head(), rawDelta(raw('split '), raw('日').subarray(0, 2)), rawDelta(raw('日').subarray(2), raw(' whole')), DONE],
    shown: 'split 日 whole',
  },
  {
    name: 'a line cut by the transport inside a character',
    pieces: () => [head(), wholeLine.subarray(0, inside本), wholeLine.subarray(inside本), DONE],
    shown: '日本語の答え',
  },
  {
    name: 'a last event without its blank line',
    pieces: () => [head(), ...BEFORE, LAST.slice(0, -2)],
    shown: `${ARRIVED} last words`,
  },
];

test('bytes that are not UTF-8 become U+FFFD, cut characters come out whole, and the answer goes on', async ({ page, brisquel, llm }) => {
  prepareHome(brisquel, llm);
  const server = await brisquel.start();
  await openFirstBash(page, server);
  for (const [i, c] of GOES_ON.entries()) {
    await test.step(c.name, async () => {
      llm.raw = c.pieces();
      const exchange = await ask(page, 'en', `goes on ${i}`, i === 0);
      await expect(exchange).toHaveAttribute('data-running', 'false');
      await expect(exchange.locator('.bq-markdown')).toHaveText(c.shown);
      await expect(exchange.getByRole('alert')).toHaveCount(0);
    });
  }
});
