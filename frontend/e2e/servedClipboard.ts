// The clipboard of `brisquel --serve` (held by the backend, as the window's would be), set by a test.
import type { Page } from '@playwright/test';
import { expect, type Server } from './fixtures';

// Puts `unit` repeated `count` times on the served clipboard, through a connection of its own that
// names no page (it only listens alongside the page, which keeps its panes). The text is built in the
// browser, not sent through the test driver.
export async function setClipboard(page: Page, server: Server, unit: string, count: number): Promise<void> {
  const reply = await page.evaluate(
    async ({ port, token, unit, count }) => {
      const ws = new WebSocket(`ws://127.0.0.1:${port}/bridge`);
      const next = (pick: (m: Record<string, unknown>) => boolean) =>
        new Promise<Record<string, unknown>>((resolve, reject) => {
          ws.onclose = () => reject(new Error('the clipboard connection closed'));
          ws.onmessage = (ev) => {
            if (typeof ev.data !== 'string') return;
            const m = JSON.parse(ev.data) as Record<string, unknown>;
            if (pick(m)) resolve(m);
          };
        });
      await new Promise((resolve, reject) => ((ws.onopen = resolve), (ws.onerror = reject)));
      const ready = next((m) => m.type === 'ready');
      ws.send(JSON.stringify({ type: 'hello', token }));
      await ready;
      const answer = next((m) => m.id === 1);
      ws.send(JSON.stringify({ id: 1, cmd: 'plugin:clipboard-manager|write_text', args: { text: unit.repeat(count) } }));
      const m = await answer;
      ws.onclose = null;
      ws.close();
      return JSON.stringify(m);
    },
    { port: server.port, token: server.token, unit, count },
  );
  expect(reply).not.toMatch(/"error"/);
}
