#!/usr/bin/env node
// Terminal throughput and latency, end to end, against xterm.js fed directly, in one invocation.
//
//   node bench/terminal/run.mjs [--exe build/brisquel] [--runs 5] [--mb 100] [--keys 1000]
//                               [--chromium /usr/bin/chromium]
//                               [--read-size N]   (pty_read_buffer_size; default: the settings' default)
//
// Each run starts `brisquel --serve` in fresh scratch directories, writes a text file of --mb megabytes,
// and opens the page's benchmark view (index.html?view=bench-terminal) in headless Chromium started
// WITHOUT automation (a DevTools session slows WebSocket traffic 2-3x). The page sets the read size
// through the settings commands (the whole record loaded, one key changed, saved), measures, and
// reports through log_message, which the backend prints on its standard error. Around the `cat` the
// page marks the start and end, and this script samples the CPU time of the backend and of the
// browser's processes there. The verdict is on the median of the runs.
import { openSync, writeSync, closeSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { cpuSeconds, loadAverage, options, runPageBench, scratch } from '../page_bench.mjs';

const opt = options();
const exe = resolve(opt('exe', process.env.BRISQUEL_EXE ?? 'build/brisquel'));
const runs = Math.max(1, Number(opt('runs', '5')));
const megabytes = Number(opt('mb', '100'));
const keys = Number(opt('keys', '1000'));
const chromium = opt('chromium', '/usr/bin/chromium');
const timeoutMs = Number(opt('timeout', '900')) * 1000;
const readSize = opt('read-size', null);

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

async function oneRun() {
  const s = scratch('bench-terminal-');
  try {
    const file = join(s.dirs.tmp, 'bench.txt');
    writeFile(file, Math.round(megabytes * 1e6));
    let query = `keys=${keys}&file=${encodeURIComponent(file)}`;
    if (readSize !== null) query += `&readSize=${Number(readSize)}`;
    const cpu = {};
    const load = loadAverage();
    const r = await runPageBench({
      exe,
      chromium,
      view: 'bench-terminal',
      query,
      timeoutMs,
      scratch: s,
      onMark: (name, pids) => {
        cpu[name] = { backend: cpuSeconds(pids.app), page: pids.browser ? cpuSeconds(pids.browser, { tree: true }) : 0 };
      },
    });
    if (r.error) throw new Error(`the page failed: ${r.error}`);
    if (readSize !== null && r.read_size !== Number(readSize)) {
      throw new Error(`the read size in force is ${r.read_size}, not ${readSize}: the settings were not taken`);
    }
    const per100 = 100e6 / r.bytes;
    const start = cpu['cat-start'];
    const end = cpu['cat-end'];
    return {
      ...r,
      load,
      backend_cpu_s_per_100mb: start && end ? (end.backend - start.backend) * per100 : NaN,
      page_cpu_s_per_100mb: start && end ? (end.page - start.page) * per100 : NaN,
      key_ratio: r.key_p99_ms / r.rtt_p99_ms,
    };
  } finally {
    s.cleanUp();
  }
}

function median(values) {
  const sorted = [...values].sort((x, y) => x - y);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const f = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : '-');

try {
  const results = [];
  for (let i = 0; i < runs; i++) {
    const r = await oneRun();
    results.push(r);
    console.log(
      `run ${i + 1}/${runs}: load ${r.load} | read size ${r.read_size} | ${r.bytes} bytes in ${r.frames} frames | ` +
        `a ${f(r.direct_mb_s)} MB/s  b ${f(r.end_to_end_mb_s)} MB/s  b/a ${f(r.ratio, 2)} | ` +
        `key p50 ${f(r.key_p50_ms, 2)} p99 ${f(r.key_p99_ms, 2)} ms (echo arrived p99 ${f(r.arrival_p99_ms, 2)}) ` +
        `round trip p50 ${f(r.rtt_p50_ms, 2)} p99 ${f(r.rtt_p99_ms, 2)} ms  p99/rt ${f(r.key_ratio, 2)} | ` +
        `CPU per 100 MB: backend ${f(r.backend_cpu_s_per_100mb, 2)} s, page ${f(r.page_cpu_s_per_100mb, 2)} s`,
    );
  }
  const ratio = median(results.map((r) => r.ratio));
  const keyRatio = median(results.map((r) => r.key_ratio));
  const setting = readSize === null ? `default read size (${results[0].read_size})` : `pty_read_buffer_size ${readSize}`;
  console.log(`terminal benchmark, median of ${runs} runs: cat of ${f(megabytes, 0)} MB, ${keys} keystrokes, ${setting}, load now ${loadAverage()}`);
  console.log(`  (a) xterm.js parse, written directly      ${f(median(results.map((r) => r.direct_mb_s)))} MB/s`);
  console.log(`  (b) end to end, cat in a bash pane        ${f(median(results.map((r) => r.end_to_end_mb_s)))} MB/s`);
  console.log(`      b/a                                   ${f(ratio, 2)}   (target >= 0.8: ${ratio >= 0.8 ? 'met' : 'NOT met'})`);
  console.log(`  (c) keystroke to screen p99               ${f(median(results.map((r) => r.key_p99_ms)), 2)} ms`);
  console.log(`      bridge round trip p99                 ${f(median(results.map((r) => r.rtt_p99_ms)), 2)} ms`);
  console.log(`      p99 / round trip p99                  ${f(keyRatio, 2)}   (target <= 3: ${keyRatio <= 3 ? 'met' : 'NOT met'})`);
  console.log(`  CPU seconds per 100 MB: backend ${f(median(results.map((r) => r.backend_cpu_s_per_100mb)), 2)}, page (browser processes) ${f(median(results.map((r) => r.page_cpu_s_per_100mb)), 2)}`);
} catch (e) {
  console.error(`bench-terminal: ${e.message}`);
  process.exitCode = 1;
}
