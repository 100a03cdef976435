// Renders byte streams with the terminal emulator the front end uses, headless, and prints what each
// screen shows. Used by the native tests of the output transformer.
//   node render.mjs JOBS.json      JOBS: {"jobs":[{"cols":80,"rows":24,"writes":["<base64>",...],
//                                  "resize":[0,40,...]}]}  (optional: the width to take before each write)
//   node render.mjs --widths       the emulator's width of every code point, as "first last width" ranges
// Output (jobs): one JSON array, per job {"lines":[...],"history":[...],"cursor":[x,y],"alternate":bool,
// "screen":"..."}, where "history" is every row of the normal screen, scrollback included, and "screen"
// the serialised visible screen with its attributes.
import { readFileSync } from 'node:fs';
import xtermHeadless from '@xterm/headless';
import unicode11 from '@xterm/addon-unicode11';
import serialize from '@xterm/addon-serialize';

const { Terminal } = xtermHeadless;

function makeTerminal(cols, rows) {
  const term = new Terminal({ cols, rows, scrollback: 1000, allowProposedApi: true });
  term.loadAddon(new unicode11.Unicode11Addon());
  term.unicode.activeVersion = '11';
  const serializer = new serialize.SerializeAddon();
  term.loadAddon(serializer);
  return { term, serializer };
}

function write(term, bytes) {
  return new Promise((resolve) => term.write(bytes, resolve));
}

async function render(job) {
  const { term, serializer } = makeTerminal(job.cols, job.rows);
  for (const [i, chunk] of job.writes.entries()) {
    const cols = job.resize?.[i] ?? 0;
    if (cols > 0) term.resize(cols, job.rows);
    await write(term, Buffer.from(chunk, 'base64'));
  }
  const buffer = term.buffer.active;
  const normal = term.buffer.normal;
  const history = [];
  for (let y = 0; y < normal.length; ++y) history.push(normal.getLine(y).translateToString(true));
  const lines = [];
  for (let y = 0; y < term.rows; ++y) lines.push(buffer.getLine(buffer.baseY + y).translateToString(true));
  const result = {
    lines,
    history,
    cursor: [buffer.cursorX, buffer.cursorY],
    alternate: buffer.type === 'alternate',
    screen: serializer.serialize({ scrollback: 0 }),
  };
  term.dispose();
  return result;
}

function widths() {
  const { term } = makeTerminal(80, 24);
  const unicode = term._core.unicodeService;
  const out = [];
  let previous = -1;
  let start = 0;
  for (let c = 0; c <= 0x110000; ++c) {
    const w = c < 0x110000 ? unicode.wcwidth(c) : -2;
    if (w !== previous) {
      if (previous !== -1) out.push(`${start} ${c - 1} ${previous}`);
      previous = w;
      start = c;
    }
  }
  process.stdout.write(out.join('\n') + '\n');
}

if (process.argv[2] === '--widths') {
  widths();
} else {
  const { jobs } = JSON.parse(readFileSync(process.argv[2], 'utf8'));
  const results = [];
  for (const job of jobs) results.push(await render(job));
  process.stdout.write(JSON.stringify(results));
}
