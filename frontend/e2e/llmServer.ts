// A small OpenAI-compatible server of the test's own (Node's http on 127.0.0.1) that records every
// request; a home whose settings point the assistant at it; `test` with a fresh server per test as
// `llm`; and asking from a pane with Ctrl+/.
import fs from 'node:fs';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';
import type { Locator, Page } from '@playwright/test';
import { test as base, expect, type Brisquel } from './fixtures';
import { cell } from './bashPanes';
import { DEFAULT_SETTINGS, type AppSettings } from '../src/settings';

export const KEY = 'sk-e2e-secret-4711';

export interface Recorded {
  method: string;
  url: string;
  headers: http.IncomingHttpHeaders;
  body: string;
}

export type Mode = 'ok' | 'unauthorized' | 'server-error' | 'bad-sse' | 'silent';

// Streams `chunks` one at a time: each after the test lets it go (step()), or all at once when free.
export class LlmServer {
  readonly requests: Recorded[] = [];
  mode: Mode = 'ok';
  errorMessage = 'the model fell over'; // what a 500 says
  chunks: string[] = ['Hello ', 'world'];
  stepped = false;
  // When set, a streamed answer is these bytes written straight to the socket (status line and
  // headers included), one write per piece with a short pause between, and then the socket ends: a
  // broken chunked encoding, a body cut short, a piece cut inside a character.
  raw: Array<string | Buffer> | null = null;
  autocomplete: unknown = [];
  holdAutocomplete = false;
  aborted = 0;
  private waiting: Array<() => void> = [];
  private credit = 0; // chunks that may go in stepped mode without waiting
  private server: http.Server;
  port = 0;

  constructor() {
    this.server = this.make();
  }

  private make(): http.Server {
    return http.createServer((req, res) => {
      let body = '';
      req.setEncoding('utf8');
      req.on('data', (d: string) => (body += d));
      req.on('end', () => {
        this.requests.push({ method: req.method ?? '', url: req.url ?? '', headers: req.headers, body });
        void this.answer(req, res, body);
      });
    });
  }

  async listen(port = 0): Promise<void> {
    this.server = port === 0 ? this.server : this.make();
    await new Promise<void>((resolve) => this.server.listen(port, '127.0.0.1', resolve));
    this.port = (this.server.address() as AddressInfo).port;
  }

  async close(): Promise<void> {
    this.server.closeAllConnections();
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
  }

  get baseUrl(): string {
    return `http://127.0.0.1:${this.port}/v1`;
  }

  step(): void {
    this.waiting.shift()?.();
  }

  // Lets `n` more chunks go in stepped mode.
  allow(n: number): void {
    this.credit += n;
    if (this.waiting.length > 0 && this.credit > 0) {
      this.credit--;
      this.step();
    }
  }

  chats(): Recorded[] {
    return this.requests.filter((r) => r.url === '/v1/chat/completions' && JSON.parse(r.body).stream === true);
  }

  completions(): Recorded[] {
    return this.requests.filter((r) => r.url === '/v1/chat/completions' && JSON.parse(r.body).stream === false);
  }

  private wait(): Promise<void> {
    return new Promise((resolve) => this.waiting.push(resolve));
  }

  private async answer(req: http.IncomingMessage, res: http.ServerResponse, body: string): Promise<void> {
    res.on('close', () => {
      if (!res.writableFinished) this.aborted++;
    });
    if (req.url === '/v1/models') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ object: 'list', data: [{ id: 'chat-a' }, { id: 'auto-b' }] }));
      return;
    }
    const parsed = JSON.parse(body) as { stream: boolean };
    if (!parsed.stream) {
      if (this.holdAutocomplete) await this.wait();
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ choices: [{ message: { role: 'assistant', content: JSON.stringify(this.autocomplete) } }] }));
      return;
    }
    if (this.raw) return writePieces(res, this.raw);
    switch (this.mode) {
      case 'unauthorized':
        res.writeHead(401, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ error: { message: 'Invalid API key' } }));
        return;
      case 'server-error':
        res.writeHead(500, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ error: { message: this.errorMessage } }));
        return;
      case 'silent':
        return; // never answers; the backend's silence limit ends it
      default:
    }
    res.writeHead(200, { 'Content-Type': 'text/event-stream' });
    res.flushHeaders();
    if (this.mode === 'bad-sse') {
      res.write('data: {"choices":[{"delta":{"content":"ok"}}]}\n\n');
      res.end('data: {this is not json\n\n');
      return;
    }
    for (const c of this.chunks) {
      if (res.destroyed) return;
      res.write(`data: ${JSON.stringify({ choices: [{ delta: { content: c } }] })}\n\n`);
      if (!this.stepped) continue;
      if (this.credit > 0) this.credit--;
      else await this.wait();
    }
    res.end('data: [DONE]\n\n');
  }
}

// Pauses between the pieces so that each reaches the client in a read of its own; only the shape of
// the traffic depends on it, not what a test expects.
const PIECE_GAP_MS = 30;

async function writePieces(res: http.ServerResponse, pieces: Array<string | Buffer>): Promise<void> {
  const socket = res.socket;
  if (!socket) return;
  socket.setNoDelay(true);
  for (const piece of pieces) {
    if (socket.destroyed) return;
    await new Promise<void>((resolve) => socket.write(piece, () => resolve()));
    await new Promise((resolve) => setTimeout(resolve, PIECE_GAP_MS));
  }
  socket.end();
}

export function prepareHome(b: Brisquel, llm: LlmServer, more: Partial<AppSettings> = {}): void {
  const rc = `PS1='ws> '\nunset PROMPT_COMMAND\nHISTFILE=/dev/null\n`;
  fs.writeFileSync(path.join(b.home, '.bashrc'), rc);
  fs.writeFileSync(path.join(b.home, '.bash_profile'), rc);
  const dir = path.join(b.configHome, 'brisquel');
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const settings = {
    ...DEFAULT_SETTINGS,
    enable_llm_input: true,
    llm_base_url: llm.baseUrl,
    llm_model: 'chat-a',
    llm_api_key: KEY,
    llm_terminal_history_lines: 5,
    enable_autocomplete: false,
    ...more,
  };
  fs.writeFileSync(path.join(dir, 'settings.json'), JSON.stringify(settings), { mode: 0o600 });
}

export const test = base.extend<{ llm: LlmServer }>({
  // eslint-disable-next-line no-empty-pattern
  llm: async ({}, use) => {
    const llm = new LlmServer();
    await llm.listen();
    try {
      await use(llm);
    } finally {
      for (let i = 0; i < 10; i++) llm.step();
      await llm.close();
    }
  },
});

export const aiPanel = (page: Page): Locator => page.getByRole('complementary', { name: 'AI Chat' });

export async function askWithCtrlSlash(page: Page, text: string): Promise<void> {
  await cell(page, 0).locator('.xterm-screen').click();
  await page.keyboard.press('Control+/');
  const dialog = page.getByRole('dialog', { name: 'LLM' });
  await expect(dialog).toBeVisible();
  await dialog.getByRole('textbox').fill(text);
  await page.keyboard.press('Enter');
}
