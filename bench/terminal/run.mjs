#!/usr/bin/env node
// Terminal throughput and latency, end to end, against xterm.js fed directly, in one run.
//
//   node bench/terminal/run.mjs [--exe build/brisquel] [--mb 100] [--keys 1000] [--chromium /usr/bin/chromium]
//                               [--read-size N]   (pty_read_buffer_size; default: the settings' default)
//
// Starts `brisquel --serve` in scratch directories, writes a text file of --mb megabytes, and opens the
// page's benchmark view (index.html?view=bench-terminal) in headless Chromium started WITHOUT
// automation (a DevTools session slows WebSocket traffic 2-3x). The page reports its result through
// log_message, which the backend prints on its standard error; this script reads it from there.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, openSync, writeSync, writeFileSync, closeSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { chromiumFlags } from '../../frontend/tools/chromiumFlags.mjs';

const argv = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = argv.indexOf(`--${name}`);
  return i >= 0 && i + 1 < argv.length ? argv[i + 1] : fallback;
};
const exe = resolve(opt('exe', process.env.BRISQUEL_EXE ?? 'build/brisquel'));
const megabytes = Number(opt('mb', '100'));
const keys = Number(opt('keys', '1000'));
const chromium = opt('chromium', '/usr/bin/chromium');
const timeoutMs = Number(opt('timeout', '900')) * 1000;
const readSize = opt('read-size', null);

const root = mkdtempSync(join(tmpdir(), 'bench-terminal-'));
const dirs = { home: join(root, 'home'), config: join(root, 'config'), runtime: join(root, 'runtime'), tmp: join(root, 'tmp') };
for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true, mode: 0o700 });

// Plain text lines of 80 bytes: a line number and a rotating run of printable characters.
function writeFile(path, bytes) {
  const alphabet = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:-_=+()[]{}<>/';
  const fd = openSync(path, 'w');
  const lineLength = 80;
  const perBlock = 8192;
  let written = 0;
  for (let line = 0; written < bytes; ) {
    let block = '';
    for (let i = 0; i < perBlock && written + block.length < bytes; i++, line++) {
      const head = String(line).padStart(9, '0') + ' ';
      const start = line % alphabet.length;
      const body = (alphabet + alphabet).slice(start, start + lineLength - head.length - 1);
      block += head + body + '\n';
    }
    block = block.slice(0, bytes - written);
    writeSync(fd, block);
    written += block.length;
  }
  closeSync(fd);
}

if (readSize !== null) {
  mkdirSync(join(dirs.config, 'brisquel'), { recursive: true, mode: 0o700 });
  writeFileSync(join(dirs.config, 'brisquel', 'settings.json'), JSON.stringify({ pty_read_buffer_size: Number(readSize) }), { mode: 0o600 });
}
const file = join(dirs.tmp, 'bench.txt');
writeFile(file, Math.round(megabytes * 1e6));

const children = [];
function stopAll() {
  for (const c of children.reverse()) {
    try {
      process.kill(-c.pid, 'SIGKILL');  // each child leads its own process group
    } catch {
      /* already gone */
    }
  }
}

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    stopAll();
    rmSync(root, { recursive: true, force: true });
    process.exit(130);
  });
}

const env = {
  ...process.env,
  HOME: dirs.home,
  XDG_CONFIG_HOME: dirs.config,
  XDG_RUNTIME_DIR: dirs.runtime,
  TMPDIR: dirs.tmp,
};
const app = spawn(exe, ['--serve'], { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
children.push(app);

const result = new Promise((resolveResult, reject) => {
  const timer = setTimeout(() => reject(new Error('no result in time')), timeoutMs);
  app.on('exit', (code) => reject(new Error(`brisquel ended early (${code})`)));
  createInterface({ input: app.stdout }).on('line', (line) => {
    const m = /Brisquel is serving on (http:\/\/127\.0\.0\.1:(\d+)\/)#token=([0-9a-f]+)/.exec(line);
    if (!m) return;
    const url = `${m[1]}?view=bench-terminal&keys=${keys}&file=${encodeURIComponent(file)}#token=${m[3]}`;
    const browser = spawn(
      chromium,
      [
        '--headless',
        ...chromiumFlags,
        '--window-size=1280,800',
        `--user-data-dir=${join(root, 'chromium')}`,
        url,
      ],
      { detached: true, stdio: 'ignore' },
    );
    children.push(browser);
  });
  createInterface({ input: app.stderr }).on('line', (line) => {
    const at = line.indexOf('bench-terminal ');
    if (at < 0) return;
    clearTimeout(timer);
    try {
      resolveResult(JSON.parse(line.slice(at + 'bench-terminal '.length)));
    } catch (e) {
      reject(e);
    }
  });
});

try {
  const r = await result;
  if (r.error) throw new Error(`the page failed: ${r.error}`);
  const f = (x, d = 1) => x.toFixed(d);
  const setting = readSize === null ? 'default read size' : `pty_read_buffer_size ${readSize}`;
  console.log(`terminal benchmark: cat of ${f(megabytes, 0)} MB (${r.bytes} bytes on the terminal in ${r.frames} frames), ${keys} keystrokes, ${setting}`);
  console.log(`  (a) xterm.js parse, written directly      ${f(r.direct_mb_s)} MB/s`);
  console.log(`  (b) end to end, cat in a bash pane        ${f(r.end_to_end_mb_s)} MB/s`);
  console.log(`      b/a                                   ${f(r.ratio, 2)}   (target >= 0.8)`);
  console.log(`  (c) keystroke to screen  p50 ${f(r.key_p50_ms, 2)} ms   p99 ${f(r.key_p99_ms, 2)} ms`);
  console.log(`      of which until the echo reached the page  p50 ${f(r.arrival_p50_ms, 2)} ms   p99 ${f(r.arrival_p99_ms, 2)} ms`);
  console.log(`      bridge round trip    p50 ${f(r.rtt_p50_ms, 2)} ms   p99 ${f(r.rtt_p99_ms, 2)} ms`);
  console.log(`      p99 / round trip p99                  ${f(r.key_p99_ms / r.rtt_p99_ms, 2)}   (target <= 3)`);
  console.log(`      p50 / round trip p50                  ${f(r.key_p50_ms / r.rtt_p50_ms, 2)}`);
} catch (e) {
  console.error(`bench-terminal: ${e.message}`);
  process.exitCode = 1;
} finally {
  stopAll();
  rmSync(root, { recursive: true, force: true });
}
