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
import { mkdirSync, openSync, writeSync, writeFileSync, closeSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { options, runPageBench, scratch } from '../page_bench.mjs';

const opt = options();
const exe = resolve(opt('exe', process.env.BRISQUEL_EXE ?? 'build/brisquel'));
const megabytes = Number(opt('mb', '100'));
const keys = Number(opt('keys', '1000'));
const chromium = opt('chromium', '/usr/bin/chromium');
const timeoutMs = Number(opt('timeout', '900')) * 1000;
const readSize = opt('read-size', null);

const s = scratch('bench-terminal-');
const { dirs } = s;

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

const query = `keys=${keys}&file=${encodeURIComponent(file)}`;
const result = runPageBench({ exe, chromium, view: 'bench-terminal', query, timeoutMs, scratch: s });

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
  s.cleanUp();
}
