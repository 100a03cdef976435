// A process of another local account (nobody) holds 40 idle connections to the served port and opens
// a new one the moment one is closed, thousands a second: the real page still reloads to its start
// view within 15 s, load after load, while the flood goes on.
import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { test, expect, openAccepted, STARTED_LINE } from './fixtures';
import { dismissRequirements } from './bashPanes';

test.describe.configure({ timeout: 120_000 });

const here = path.dirname(fileURLToPath(import.meta.url));
// The stranger the native tests use as well; it travels as an argument, since nobody may not be able
// to read this tree.
const strangerScript = fs.readFileSync(path.resolve(here, '../../tests/support/stranger_flood.py'), 'utf8');

class Flood {
  closed = 0;
  private readonly child: ChildProcess;
  private readonly exited: Promise<void>;
  readonly ready: Promise<void>;

  constructor(port: number, mode: 'bare' | 'upgrade') {
    this.child = spawn(
      'setpriv',
      ['--reuid=65534', '--regid=65534', '--clear-groups', '/usr/bin/python3', '-c', strangerScript, String(port), '40', mode, '--reopen'],
      { stdio: ['pipe', 'pipe', 'inherit'] },
    );
    this.exited = new Promise((resolve) => this.child.on('exit', () => resolve()));
    this.ready = new Promise((resolve, reject) => {
      this.child.on('exit', (code) => reject(new Error(`the flood ended with ${code} before it ran`)));
      readline.createInterface({ input: this.child.stdout! }).on('line', (line) => {
        if (line === 'ready') resolve();
        const m = /^closed (\d+)/.exec(line);
        if (m) this.closed = Number(m[1]);
      });
    });
  }

  go(): void {
    this.child.stdin!.write('go\n');
  }

  async stop(): Promise<void> {
    this.child.stdin!.end();  // the stranger ends when its stdin closes
    const t = setTimeout(() => this.child.kill('SIGKILL'), 5000);
    await this.exited;
    clearTimeout(t);
  }
}

const startedLines = (stderr: string) => (stderr.match(new RegExp(STARTED_LINE.source, 'g')) ?? []).length;

for (const mode of ['bare', 'upgrade'] as const) {
  test(`the page reloads to its start view under another account's flood (${mode} connections)`, async ({ page, brisquel }) => {
    test.skip(process.getuid?.() !== 0, 'needs root to run the flood as nobody');
    const server = await brisquel.start();
    await openAccepted(page, server);
    await expect(page.getByTestId('workspace')).toHaveCount(1);
    await dismissRequirements(page);
    const flood = new Flood(server.port, mode);
    try {
      await flood.ready;
      flood.go();
      await expect.poll(() => flood.closed, { message: 'the flood gets going', timeout: 30_000 }).toBeGreaterThanOrEqual(1000);
      for (let load = 1; load <= 3; load++) {
        const closedBefore = flood.closed;
        const startsBefore = startedLines(server.stderr());
        const deadline = Date.now() + 15_000;
        const left = () => Math.max(1, deadline - Date.now());
        await page.reload({ timeout: left() });
        await expect(page.getByTestId('workspace')).toHaveCount(1, { timeout: left() });
        await expect.poll(() => startedLines(server.stderr()), { message: `load ${load} started`, timeout: left() }).toBeGreaterThan(startsBefore);
        // The flood went on all the while.
        expect(flood.closed, `load ${load}`).toBeGreaterThan(closedBefore);
      }
      expect(server.stderr()).not.toMatch(/too many connections/);
    } finally {
      await flood.stop();
    }
  });
}
