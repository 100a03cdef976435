// What the page benchmarks share: scratch directories for `brisquel --serve`, the server, and a
// headless Chromium WITHOUT automation (a DevTools session slows WebSocket traffic 2-3x) on one of
// the page's benchmark views. The page reports one log_message line "<view> <json>", which the
// backend prints on its standard error; runPageBench resolves with the parsed JSON.
import { execSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromiumFlags } from '../frontend/tools/chromiumFlags.mjs';

// Command-line options of the form --name value.
export function options(argv = process.argv.slice(2)) {
  return (name, fallback) => {
    const i = argv.indexOf(`--${name}`);
    return i >= 0 && i + 1 < argv.length ? argv[i + 1] : fallback;
  };
}

// home, config, runtime and tmp (0700) under a fresh directory; every child is killed and the
// directory removed when the run ends or is interrupted.
export function scratch(prefix) {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const dirs = { root, home: join(root, 'home'), config: join(root, 'config'), runtime: join(root, 'runtime'), tmp: join(root, 'tmp') };
  for (const d of [dirs.home, dirs.config, dirs.runtime, dirs.tmp]) mkdirSync(d, { recursive: true, mode: 0o700 });
  const children = [];
  const stopAll = () => {
    for (const c of children.reverse()) {
      try {
        process.kill(-c.pid, 'SIGKILL'); // each child leads its own process group
      } catch {
        /* already gone */
      }
    }
  };
  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.on(signal, () => {
      stopAll();
      rmSync(root, { recursive: true, force: true });
      process.exit(130);
    });
  }
  const cleanUp = () => {
    stopAll();
    rmSync(root, { recursive: true, force: true });
  };
  return { dirs, children, cleanUp };
}

// Starts the server and the browser on `index.html?view=<view>&<query>`; resolves with the page's result.
// `onMark(name, { app, browser })`: called for each "<view>-mark <name>" line the page logs, with the
// pids of the server and of the browser.
export function runPageBench({ exe, chromium, view, query, timeoutMs, scratch: s, onMark = () => {} }) {
  const { dirs, children } = s;
  const env = { ...process.env, HOME: dirs.home, XDG_CONFIG_HOME: dirs.config, XDG_RUNTIME_DIR: dirs.runtime, TMPDIR: dirs.tmp };
  const app = spawn(exe, ['--serve'], { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(app);
  const tag = `${view} `;
  const markTag = `${view}-mark `;
  let browser = null;
  return new Promise((resolveResult, reject) => {
    const timer = setTimeout(() => reject(new Error('no result in time')), timeoutMs);
    app.on('exit', (code) => reject(new Error(`brisquel ended early (${code})`)));
    createInterface({ input: app.stdout }).on('line', (line) => {
      const m = /Brisquel is serving on (http:\/\/127\.0\.0\.1:(\d+)\/)#token=([0-9a-f]+)/.exec(line);
      if (!m) return;
      const url = `${m[1]}?view=${view}&${query}#token=${m[3]}`;
      const args = ['--headless', ...chromiumFlags, '--window-size=1280,800', `--user-data-dir=${join(dirs.root, 'chromium')}`, url];
      browser = spawn(chromium, args, { detached: true, stdio: 'ignore' });
      children.push(browser);
    });
    createInterface({ input: app.stderr }).on('line', (line) => {
      const markAt = line.indexOf(markTag);
      if (markAt >= 0) {
        onMark(line.slice(markAt + markTag.length).trim(), { app: app.pid, browser: browser?.pid });
        return;
      }
      const at = line.indexOf(tag);
      if (at < 0) return;
      clearTimeout(timer);
      try {
        resolveResult(JSON.parse(line.slice(at + tag.length)));
      } catch (e) {
        reject(e);
      }
    });
  });
}

// CPU seconds (user and system) so far of a process, or of it and every process below it.
const TICKS = Number(execSync('getconf CLK_TCK').toString().trim()) || 100;

function statOf(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / TICKS };
  } catch {
    return null; // gone
  }
}

export function cpuSeconds(pid, { tree = false } = {}) {
  if (!tree) return statOf(pid)?.cpu ?? 0;
  const all = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const st = statOf(name);
    if (st) all.set(Number(name), st);
  }
  let total = 0;
  const below = [pid];
  while (below.length > 0) {
    const p = below.pop();
    total += all.get(p)?.cpu ?? 0;
    for (const [child, st] of all) if (st.ppid === p) below.push(child);
  }
  return total;
}

// The 1, 5 and 15 minute load averages.
export function loadAverage() {
  return readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
}
