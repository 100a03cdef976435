// Keystroke echo through the backend alone, no browser: `brisquel --serve` in scratch directories, a
// small WebSocket client in this process, one bash pane. Times pty_write -> the first pty-output frame
// after it, for keys alternating a letter and a rubout (the line stays short), against the round trip of
// a trivial call. Prints p50/p99 of both and their ratio per run, the median of the runs, and the load.
//
//   node bench/terminal/echo.mjs --exe build/brisquel [--runs 5] [--keys 2000]
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { connect } from 'node:net';
import { loadavg } from 'node:os';
import { createInterface } from 'node:readline';
import { options, scratch } from '../page_bench.mjs';

const opt = options();
const exe = opt('exe', 'build/brisquel');
const runs = Number(opt('runs', '5'));
const keys = Number(opt('keys', '2000'));

// A minimal WebSocket client: the upgrade, masked text frames out, unmasked frames in (text and binary;
// the server sends no fragments for our sizes, but continuation frames are joined all the same).
function openSocket(port, onMessage) {
  return new Promise((resolve, reject) => {
    const sock = connect({ host: '127.0.0.1', port });
    sock.setNoDelay(true);
    const key = randomBytes(16).toString('base64');
    let upgraded = false;
    let buf = Buffer.alloc(0);
    let partial = null;
    sock.on('error', reject);
    sock.on('connect', () => {
      sock.write(
        `GET /bridge HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
          `Sec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n\r\n`,
      );
    });
    const send = (text) => {
      const payload = Buffer.from(text);
      const mask = randomBytes(4);
      const len = payload.length;
      const head = len < 126 ? Buffer.from([0x81, 0x80 | len]) : len < 65536 ? Buffer.from([0x81, 0x80 | 126, len >> 8, len & 255]) : null;
      if (head === null) throw new Error('message too large for this client');
      for (let i = 0; i < len; i++) payload[i] ^= mask[i & 3];
      sock.write(Buffer.concat([head, mask, payload]));
    };
    sock.on('data', (chunk) => {
      buf = buf.length === 0 ? chunk : Buffer.concat([buf, chunk]);
      if (!upgraded) {
        const end = buf.indexOf('\r\n\r\n');
        if (end < 0) return;
        if (!/^HTTP\/1\.1 101/.test(buf.subarray(0, end).toString())) return reject(new Error('upgrade refused'));
        upgraded = true;
        buf = buf.subarray(end + 4);
        resolve({ send, close: () => sock.destroy() });
      }
      while (buf.length >= 2) {
        const fin = (buf[0] & 0x80) !== 0;
        const op = buf[0] & 0x0f;
        let len = buf[1] & 0x7f;
        let at = 2;
        if (len === 126) {
          if (buf.length < 4) return;
          len = buf.readUInt16BE(2);
          at = 4;
        } else if (len === 127) {
          if (buf.length < 10) return;
          len = Number(buf.readBigUInt64BE(2));
          at = 10;
        }
        if (buf.length < at + len) return;
        const data = buf.subarray(at, at + len);
        buf = buf.subarray(at + len);
        if (op >= 8) continue; // control frames: nothing this bench needs
        const msg = op === 0 ? { ...partial, data: Buffer.concat([partial.data, data]) } : { binary: op === 2, data: Buffer.from(data) };
        if (!fin) {
          partial = msg;
          continue;
        }
        partial = null;
        onMessage(msg);
      }
    });
  });
}

function percentile(values, p) {
  const sorted = [...values].sort((x, y) => x - y);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}
const median = (values) => percentile(values, 50);
// A step that does not finish in time ends the run with an error instead of hanging the bench.
function within(promise, what, ms = 10000) {
  let timer;
  const late = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`${what}: nothing in ${ms} ms`)), ms)));
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}
const ms = (ns) => Number(ns) / 1e6;

async function oneRun() {
  const s = scratch('brisquel-echo-');
  const { dirs, children } = s;
  try {
    const env = { ...process.env, HOME: dirs.home, XDG_CONFIG_HOME: dirs.config, XDG_RUNTIME_DIR: dirs.runtime, TMPDIR: dirs.tmp };
    const app = spawn(exe, ['--serve'], { env, detached: true, stdio: ['ignore', 'pipe', 'ignore'] });
    children.push(app);
    const { port, token } = await within(new Promise((resolve, reject) => {
      app.on('exit', (code) => reject(new Error(`brisquel ended early (${code})`)));
      createInterface({ input: app.stdout }).on('line', (line) => {
        const m = /Brisquel is serving on http:\/\/127\.0\.0\.1:(\d+)\/#token=([0-9a-f]+)/.exec(line);
        if (m) resolve({ port: Number(m[1]), token: m[2] });
      });
    }), 'the serving line');

    const pending = new Map();
    let nextId = 1;
    let onReady = null;
    let onOutput = null;
    let paneId = -1;
    let ws = null;
    ws = await openSocket(port, (msg) => {
      if (msg.binary) {
        // [1][pane][flags][bytes...]; acked at once, as a page whose terminal keeps up would.
        if (msg.data[0] !== 1 || msg.data[1] !== paneId) return;
        const bytes = msg.data.subarray(3);
        ws.send(JSON.stringify({ type: 'ack', pane: paneId, bytes: bytes.length }));
        onOutput?.(bytes);
        return;
      }
      const m = JSON.parse(msg.data.toString());
      if (m.type === 'ready') return onReady?.();
      const call = pending.get(m.id);
      if (!call) return;
      pending.delete(m.id);
      if ('ok' in m) call.resolve(m.ok);
      else call.reject(new Error(JSON.stringify(m.err)));
    });
    const invoke = (cmd, args = {}) =>
      new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        ws.send(JSON.stringify({ id, cmd, args }));
      });
    await within(new Promise((resolve) => {
      onReady = resolve;
      ws.send(JSON.stringify({ type: 'hello', token, page: 'echo-bench' }));
    }), 'the answer to the hello');

    const grid = await invoke('open_pane');
    paneId = grid.pane_ids[grid.pane_ids.length - 1];
    let seen = '';
    let waiting = null;
    onOutput = (bytes) => {
      if (!waiting) return;
      seen = (seen + bytes.toString('latin1')).slice(-256);
      if (seen.includes(waiting.needle)) {
        const w = waiting;
        waiting = null;
        w.resolve();
      }
    };
    const until = (needle) => new Promise((resolve) => (waiting = { needle, resolve }));
    const ready = until('READY-1');
    await invoke('init_pty', { paneId, cols: 80, rows: 24, host: '', shellType: 'bash' });
    await invoke('pty_write', { paneId, data: "echo READY-''1\r" });
    await within(ready, 'the shell');

    // The first keys are not counted: the prompt after the marker may still be on its way.
    const warmUp = 20;
    const keyTimes = [];
    for (let i = -warmUp; i < keys; i++) {
      const echoed = new Promise((resolve) => (onOutput = resolve));
      const start = process.hrtime.bigint();
      void invoke('pty_write', { paneId, data: (i & 1) === 0 ? 'a' : '\x7f' });
      await within(echoed, `the echo of key ${i}`);
      if (i >= 0) keyTimes.push(ms(process.hrtime.bigint() - start));
    }
    onOutput = null;
    const rtts = [];
    for (let i = 0; i < keys; i++) {
      const start = process.hrtime.bigint();
      await within(invoke('get_platform'), 'get_platform');
      rtts.push(ms(process.hrtime.bigint() - start));
    }
    ws.close();
    return {
      key_p50_ms: percentile(keyTimes, 50),
      key_p99_ms: percentile(keyTimes, 99),
      rtt_p50_ms: percentile(rtts, 50),
      rtt_p99_ms: percentile(rtts, 99),
    };
  } finally {
    s.cleanUp();
  }
}

const f = (x) => x.toFixed(3);
const results = [];
for (let r = 1; r <= runs; r++) {
  const res = await oneRun();
  res.ratio = res.key_p99_ms / res.rtt_p99_ms;
  results.push(res);
  console.log(
    `run ${r}: echo p50 ${f(res.key_p50_ms)} ms, p99 ${f(res.key_p99_ms)} ms; round trip p50 ${f(res.rtt_p50_ms)} ms, ` +
      `p99 ${f(res.rtt_p99_ms)} ms; echo p99 / round trip p99 ${res.ratio.toFixed(2)}; load ${loadavg()[0].toFixed(2)}`,
  );
}
const med = (k) => median(results.map((r) => r[k]));
console.log(`median of ${runs}: echo p50 ${f(med('key_p50_ms'))} ms`);
console.log(`median of ${runs}: echo p99 ${f(med('key_p99_ms'))} ms`);
console.log(`median of ${runs}: round trip p99 ${f(med('rtt_p99_ms'))} ms`);
console.log(`median of ${runs}: echo p99 / round trip p99 ${med('ratio').toFixed(2)}`);
console.log(`load average ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
process.exit(0);
