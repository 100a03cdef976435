// The terminal benchmark's page (index.html?view=bench-terminal), opened by bench/terminal/run.mjs in
// a Chromium without automation. It measures, in one run and with the app's own terminal view:
//   end to end: `cat` of a file in a bash pane, through the backend, the bridge and the view's output
//     queue, with the same flow-control reports the workspace sends;
//   direct: the very bytes that arrived, written straight into a fresh view (xterm's parse alone);
//   latency: a key pressed in the view (a keydown on xterm's input box, which sends it on with
//     pty_write as the workspace does) until its echo has been parsed, against the bridge's round trip.
// The result goes back as one log_message line starting with "bench-terminal ".
import { ackOutput, invoke, invokeUnchecked, listen, type PtyOutput } from '../bridge';
import { TerminalView } from '../workspace/terminalView';

const LOOK = { fontSize: 14, fontFamily: 'monospace', scrollback: 1000, background: '#000000', foreground: '#ffffff', hit: '#ffff00' };
const DONE_MARK = 'BENCH-CAT-DONE';
// The pause after each latency sample. Keys and round trips take turns, so keys come about twenty a
// second: a fast typist's pace.
const KEY_GAP_MS = 25;

const nothing = () => {};

function newView(onInput: (data: string) => void = nothing): TerminalView {
  const host = document.createElement('div');
  host.style.cssText = 'width:960px;height:600px';
  document.body.appendChild(host);
  return new TerminalView(host, LOOK, {
    onInput,
    onActivate: nothing,
    onPasteRequest: nothing,
    onHostResized: nothing,
    onSelectionSettled: nothing,
    onSearchResults: nothing,
    onLink: nothing,
    clipboardMode: () => 'shortcut',
    onShortcutCopy: () => Promise.resolve(false),
  });
}

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((x, y) => x - y);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

const parsed = (view: TerminalView) => new Promise<void>((resolve) => view.writeText('', resolve));

// One bash pane whose output goes to `view` as the workspace sends it, plus a hook on every payload.
async function openBashPane(view: TerminalView, onOutput: (p: PtyOutput) => void): Promise<number> {
  const grid = (await invokeUnchecked('open_pane')) as { pane_ids: number[] };
  const id = grid.pane_ids[grid.pane_ids.length - 1];
  view.onOutputDone = (bytes) => ackOutput(id, bytes);
  listen('pty-output', (p) => {
    if (p.pane_id !== id) return;
    view.write(p);
    onOutput(p);
  });
  await invokeUnchecked('init_pty', { paneId: id, cols: view.size.cols, rows: view.size.rows, host: '', shellType: 'bash' });
  return id;
}

// Sets the read size the way the settings dialog does: the whole record loaded, one key changed, saved.
// Answers the size in force afterwards, so the report names the size that was really measured.
async function useReadSize(size: number | null): Promise<number> {
  type Settings = { pty_read_buffer_size: number };
  if (size !== null) {
    const current = (await invokeUnchecked('load_settings')) as Settings;
    await invokeUnchecked('save_settings', { settings: { ...current, pty_read_buffer_size: size } });
  }
  return ((await invokeUnchecked('load_settings')) as Settings).pty_read_buffer_size;
}

// Tells the bench script where a phase starts or ends; it samples the processes' CPU time there.
const mark = (name: string) => invoke('log_message', { msg: `bench-terminal-mark ${name}` });

// Presses a key in the view as the keyboard would: xterm turns it into input and, the input being the
// user's, parses the echo that follows at once.
function press(view: TerminalView, key: 'a' | 'Backspace'): void {
  const box = view.host.querySelector('textarea');
  if (!box) throw new Error('the terminal has no input box');
  const ev = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
  Object.defineProperty(ev, 'keyCode', { get: () => (key === 'a' ? 65 : 8) });
  box.dispatchEvent(ev);
}

async function run(file: string, keys: number, readSize: number | null): Promise<Record<string, unknown>> {
  const readSizeInForce = await useReadSize(readSize);
  let paneId = -1;  // the bash pane's, once it is open
  const type = (data: string) => invokeUnchecked('pty_write', { paneId, data });
  const view = newView((data) => void type(data));
  const decoder = new TextDecoder();
  let waiting: { needle: string; seen: string; resolve: () => void } | null = null;
  let capture: Uint8Array[] | null = null;
  let onAnyOutput: (() => void) | null = null;
  const id = await openBashPane(view, (p) => {
    capture?.push(p.data);
    onAnyOutput?.();
    if (waiting) {
      // Only the end of each chunk is looked at, so the search costs nothing next to the output.
      waiting.seen = (waiting.seen + decoder.decode(p.data.subarray(Math.max(0, p.data.length - 64)))).slice(-128);
      if (waiting.seen.includes(waiting.needle)) {
        const w = waiting;
        waiting = null;
        void parsed(view).then(w.resolve);
      }
    }
  });
  const until = (needle: string) => new Promise<void>((resolve) => (waiting = { needle, seen: '', resolve }));
  paneId = id;

  // The shell is up once it runs a command.
  let ready = until('READY-1');
  await type("echo READY-''1\r");
  await ready;

  // End to end. The marker is quoted in the typed line, so only the command's output holds it whole.
  const chunks: Uint8Array[] = [];
  capture = chunks;
  const done = until(DONE_MARK);
  await mark('cat-start');
  const t0 = performance.now();
  await type(`cat '${file.replace(/'/g, "'\\''")}'; echo BENCH-CAT-''DONE\r`);
  await done;
  const endToEndMs = performance.now() - t0;
  await mark('cat-end');
  capture = null;
  const bytes = chunks.reduce((n, c) => n + c.length, 0);

  // Keystroke latency: a letter and a rubout by turns, so the line stays short, against the bridge's
  // round trip, one of each by turns under the same conditions. Keys come at a fast typist's pace, not
  // back to back: pressed as soon as the last echo was parsed, each key's echo would land in the very
  // frame that draws the one before it, which no typing does.
  ready = until('READY-2');
  await type("clear; echo READY-''2\r");
  await ready;
  const latencies: number[] = [];
  const arrivals: number[] = [];  // until the echo reached the page, before xterm parsed it
  const rtts: number[] = [];
  const pause = () => new Promise<void>((resolve) => setTimeout(resolve, KEY_GAP_MS));
  for (let i = 0; i < keys; i++) {
    let start = 0;
    const echoed = new Promise<void>((resolve) => {
      onAnyOutput = () => {
        onAnyOutput = null;
        arrivals.push(performance.now() - start);
        void parsed(view).then(resolve);
      };
    });
    start = performance.now();
    press(view, i % 2 === 0 ? 'a' : 'Backspace');
    await echoed;
    latencies.push(performance.now() - start);
    await pause();
    start = performance.now();
    await invoke('get_platform');
    rtts.push(performance.now() - start);
    await pause();
  }

  // Direct: the same bytes into a fresh view of the same kind, in the same write sizes the view's
  // queue uses, each next write once the last was parsed.
  const direct = newView();
  const t1 = performance.now();
  for (const c of chunks) direct.write({ data: c, clear_screen: false });
  await parsed(direct);
  const directMs = performance.now() - t1;

  const mbps = (n: number, ms: number) => n / 1e6 / (ms / 1000);
  return {
    read_size: readSizeInForce,
    bytes,
    frames: chunks.length,
    direct_mb_s: mbps(bytes, directMs),
    end_to_end_mb_s: mbps(bytes, endToEndMs),
    ratio: directMs / endToEndMs,
    key_p50_ms: percentile(latencies, 50),
    key_p99_ms: percentile(latencies, 99),
    arrival_p50_ms: percentile(arrivals, 50),
    arrival_p99_ms: percentile(arrivals, 99),
    rtt_p50_ms: percentile(rtts, 50),
    rtt_p99_ms: percentile(rtts, 99),
  };
}

export function startTerminalBench(): void {
  const params = new URLSearchParams(window.location.search);
  const file = params.get('file') ?? '';
  const keys = Number(params.get('keys') ?? '1000');
  const readSize = params.get('readSize');
  run(file, keys, readSize === null ? null : Number(readSize)).then(
    (result) => invoke('log_message', { msg: `bench-terminal ${JSON.stringify(result)}` }),
    (e: unknown) => invoke('log_message', { msg: `bench-terminal ${JSON.stringify({ error: String(e) })}` }),
  );
}
