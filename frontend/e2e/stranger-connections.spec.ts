// Another process on this machine holds 100 bridge connections that never say hello and opens them
// anew before every page load: the real page still loads its files, connects with its token and drives
// its restored shell, load after load, and a page that is in stays in while the stranger comes back.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { test, openAccepted, waitForLog, STARTED_LINE } from './fixtures';
import { dismissRequirements, expectScreen, prepareHome, typeIn } from './bashPanes';

test.describe.configure({ timeout: 120_000 });

class Stranger {
  private sockets: net.Socket[] = [];
  constructor(
    private readonly port: number,
    private readonly count: number,
  ) {}

  // Opens `count` upgrades, each answered (or closed by the server) before the next, then lets go of
  // the ones it held.
  async reopen(): Promise<void> {
    const fresh: net.Socket[] = [];
    for (let i = 0; i < this.count; i++) fresh.push(await this.upgrade());
    this.close();
    this.sockets = fresh;
  }

  close(): void {
    for (const s of this.sockets) s.destroy();
    this.sockets = [];
  }

  private upgrade(): Promise<net.Socket> {
    return new Promise((resolve) => {
      const s = net.connect(this.port, '127.0.0.1', () =>
        s.write(
          `GET /bridge HTTP/1.1\r\nHost: 127.0.0.1:${this.port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
            'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n',
        ),
      );
      let head = '';
      s.on('data', (d: Buffer) => {
        head += d.toString('latin1');
        if (head.includes('\r\n\r\n')) resolve(s);
      });
      s.on('close', () => resolve(s));
      s.on('error', () => {
        /* a close follows */
      });
    });
  }
}

test('a page with the token loads and connects past 100 connections that never say hello', async ({ page, brisquel }) => {
  prepareHome(brisquel, { confirm_on_close_pane: false });
  const panes = [{ id: 0, host: '', shellType: 'bash', name: 'bash-1', baseName: 'bash', serializedContent: '', wasConnected: true }];
  const session = { panes, gridConfig: { pane_ids: [0], rows: 1, cols: 1 }, layoutMode: 'tab' };
  fs.writeFileSync(path.join(brisquel.configHome, 'brisquel', 'session.json'), JSON.stringify(session), { mode: 0o600 });
  const server = await brisquel.start();
  const stranger = new Stranger(server.port, 100);
  try {
    for (let load = 1; load <= 4; load++) {
      await stranger.reopen();
      if (load === 1) await openAccepted(page, server);
      else await page.reload();
      await waitForLog(server, STARTED_LINE, load);
      if (load === 1) await dismissRequirements(page);
      await expectScreen(page, 0, /ws> /);
      await typeIn(page, 0, `echo load-${load}-$((6*7))`);
      await expectScreen(page, 0, new RegExp(`^load-${load}-42$`, 'm'));
      // The stranger comes back while the page is in: the page's connection stays.
      await stranger.reopen();
      await typeIn(page, 0, `echo still-${load}-$((6*7))`);
      await expectScreen(page, 0, new RegExp(`^still-${load}-42$`, 'm'));
    }
  } finally {
    stranger.close();
  }
});
