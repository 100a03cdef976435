// The end-to-end harness. Each test gets `brisquel`, which starts `brisquel --serve` (the executable
// is ../build/brisquel unless BRISQUEL_EXE names another) with its own fresh HOME, XDG_CONFIG_HOME,
// XDG_RUNTIME_DIR (0700) and TMPDIR, and kills every process it started when the test ends.
//
// openAccepted(page, server) opens it with the terms already accepted; waitForLog waits for lines
// the page logs through log_message (console.log/error are forwarded).
//
//   test('shows the name', async ({ page, brisquel }) => {
//     const server = await brisquel.start();          // options: args, port, env, home
//     await page.goto(server.url);                     // the page takes the token from the fragment
//     ...
//     server.stderr();                                 // what the backend printed (log_message lines)
//   });
//
// Restarting on the same port (`brisquel.start({ port: server.port, args: ['--safe-boot'] })`) keeps
// the page's origin and so its local storage. Screenshots go to testInfo.outputPath(...), which is
// under frontend/test-results/.
import { test as base, expect } from '@playwright/test';
import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import net from 'node:net';
import { fileURLToPath } from 'node:url';
import type { Page } from '@playwright/test';
import { ACCEPTED_TERMS_KEY, TERMS_VERSION } from '../src/shell/terms/termsVersion';

const here = path.dirname(fileURLToPath(import.meta.url));
export const BRISQUEL_EXE = process.env.BRISQUEL_EXE ?? path.resolve(here, '../../build/brisquel');
const SERVING_LINE = /^Brisquel is serving on (http:\/\/127\.0\.0\.1:(\d+)\/)#token=([0-9a-f]+)$/m;
const START_TIMEOUT_MS = 15_000;

export interface StartOptions {
  args?: string[];
  port?: number;
  env?: Record<string, string>;
}

export interface Server {
  url: string; // with the token fragment: open this
  origin: string; // http://127.0.0.1:PORT/
  port: number;
  token: string;
  process: ChildProcess;
  stderr(): string;
  // Resolves with the exit code once the process has ended.
  exited: Promise<number | null>;
  stop(): Promise<void>;
}

export class Brisquel {
  readonly root: string;
  readonly home: string;
  readonly configHome: string;
  readonly runtimeDir: string;
  readonly tmpDir: string;
  readonly agentSocket: string;
  private readonly servers: Server[] = [];
  private readonly agent: ChildProcess;

  constructor() {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'brisquel-e2e-'));
    this.home = path.join(this.root, 'home');
    this.configHome = path.join(this.root, 'config');
    this.runtimeDir = path.join(this.root, 'runtime');
    this.tmpDir = path.join(this.root, 'tmp');
    for (const d of [this.home, this.configHome, this.runtimeDir, this.tmpDir]) fs.mkdirSync(d, { mode: 0o700 });
    // A real ssh-agent of the test's own, so the start-up tool check finds everything it looks for and
    // no "missing programs" dialog covers the page (tests about missing tools override SSH_AUTH_SOCK or PATH).
    this.agentSocket = path.join(this.runtimeDir, 'agent.sock');
    this.agent = spawn('ssh-agent', ['-D', '-a', this.agentSocket], { stdio: 'ignore' });
  }

  private async agentReady(): Promise<void> {
    await expect.poll(() => fs.existsSync(this.agentSocket), { message: 'ssh-agent socket' }).toBe(true);
  }

  env(extra: Record<string, string> = {}): NodeJS.ProcessEnv {
    const env: NodeJS.ProcessEnv = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    return {
      ...env,
      SSH_AUTH_SOCK: this.agentSocket,
      HOME: this.home,
      XDG_CONFIG_HOME: this.configHome,
      XDG_RUNTIME_DIR: this.runtimeDir,
      XDG_DATA_HOME: path.join(this.home, '.local/share'),
      XDG_CACHE_HOME: path.join(this.home, '.cache'),
      TMPDIR: this.tmpDir,
      ...extra,
    };
  }

  async start(options: StartOptions = {}): Promise<Server> {
    await this.agentReady();
    const args = ['--serve', ...(options.port ? ['--port', String(options.port)] : []), ...(options.args ?? [])];
    const child = spawn(BRISQUEL_EXE, args, { env: this.env(options.env), stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stderr!.setEncoding('utf8').on('data', (d: string) => (err += d));
    const exited = new Promise<number | null>((resolve) => child.on('exit', (code) => resolve(code)));
    const match = await new Promise<RegExpMatchArray>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`brisquel did not start within ${START_TIMEOUT_MS} ms; stderr:\n${err}`)), START_TIMEOUT_MS);
      child.on('error', (e) => {
        clearTimeout(timer);
        reject(new Error(`cannot start ${BRISQUEL_EXE}: ${e.message}`));
      });
      child.on('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`brisquel ended with ${code} before serving; stderr:\n${err}`));
      });
      child.stdout!.setEncoding('utf8').on('data', (d: string) => {
        out += d;
        const m = out.match(SERVING_LINE);
        if (m) {
          clearTimeout(timer);
          resolve(m);
        }
      });
    });
    const server: Server = {
      url: `${match[1]}#token=${match[3]}`,
      origin: match[1],
      port: Number(match[2]),
      token: match[3],
      process: child,
      stderr: () => err,
      exited,
      stop: async () => {
        if (child.exitCode === null && child.signalCode === null) {
          child.kill('SIGTERM');
          const t = setTimeout(() => child.kill('SIGKILL'), 3000);
          await exited;
          clearTimeout(t);
        }
      },
    };
    this.servers.push(server);
    return server;
  }

  // Every server's stderr, for the report of a failed test.
  logs(): string {
    return this.servers.map((s, i) => `--- server ${i + 1} (port ${s.port})\n${s.stderr()}`).join('\n');
  }

  async stopAll(): Promise<void> {
    await Promise.all(this.servers.map((s) => s.stop()));
  }

  cleanUp(): void {
    this.agent.kill('SIGTERM');
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

// A TCP port that was free a moment ago, for tests that restart the server on the same origin.
export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const port = (srv.address() as net.AddressInfo).port;
      srv.close(() => resolve(port));
    });
  });
}

// Opens the page with the current terms already accepted, for tests that are about what comes after.
export async function openAccepted(page: Page, server: Server): Promise<void> {
  await page.addInitScript(([key, version]) => localStorage.setItem(key, version), [ACCEPTED_TERMS_KEY, TERMS_VERSION] as const);
  await page.goto(server.url);
}

// Resolves once the backend has printed `count` lines matching `pattern` (e.g. page start-up lines).
export async function waitForLog(server: Server, pattern: RegExp, count = 1): Promise<void> {
  const global = new RegExp(pattern.source, pattern.flags.includes('g') ? pattern.flags : `${pattern.flags}g`);
  await expect.poll(() => (server.stderr().match(global) ?? []).length, { message: `log ${pattern}` }).toBeGreaterThanOrEqual(count);
}

export const STARTED_LINE = /\[frontend\] \[App\] Brisquel \S+ started/;

export const test = base.extend<{ brisquel: Brisquel }>({
  // eslint-disable-next-line no-empty-pattern
  brisquel: async ({}, use, testInfo) => {
    const b = new Brisquel();
    try {
      await use(b);
    } finally {
      await b.stopAll();
      const logs = b.logs();
      if (logs) await testInfo.attach('brisquel-stderr', { body: logs, contentType: 'text/plain' });
      b.cleanUp();
    }
  },
});

export { expect };
