#!/usr/bin/env node
// How fast a file pane shows a directory of many entries, end to end, in one run.
//
//   node bench/filer/run.mjs [--exe build/brisquel] [--entries 10000] [--runs 10] [--chromium /usr/bin/chromium]
//
// Starts `brisquel --serve` in scratch directories, makes a directory of --entries files, and opens the
// page's benchmark view (index.html?view=bench-filer) in headless Chromium without automation. The
// page lists the directory in a local file pane's list --runs times and reports the time from the
// navigation until the rows are on the screen, and the listing command's own round trip.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { options, runPageBench, scratch } from '../page_bench.mjs';

const TARGET_MS = 300;
const opt = options();
const exe = resolve(opt('exe', process.env.BRISQUEL_EXE ?? 'build/brisquel'));
const entries = Number(opt('entries', '10000'));
const runs = Number(opt('runs', '10'));
const chromium = opt('chromium', '/usr/bin/chromium');

const s = scratch('bench-filer-');
const listed = join(s.dirs.home, 'many');
mkdirSync(listed);
for (let i = 0; i < entries; i++) writeFileSync(join(listed, `file-${String(i).padStart(6, '0')}.txt`), '');

try {
  const query = `runs=${runs}&dir=${encodeURIComponent(listed)}`;
  const r = await runPageBench({ exe, chromium, view: 'bench-filer', query, timeoutMs: 300_000, scratch: s });
  if (r.error) throw new Error(`the page failed: ${r.error}`);
  const f = (x) => x.toFixed(1);
  console.log(`file pane benchmark: a local directory of ${r.entries} entries, ${r.runs} runs`);
  console.log(`  navigation to rows on screen   p50 ${f(r.shown_p50_ms)} ms   max ${f(r.shown_max_ms)} ms   (target < ${TARGET_MS} ms)`);
  console.log(`  of which the listing command   p50 ${f(r.listing_p50_ms)} ms`);
  if (r.shown_p50_ms >= TARGET_MS) process.exitCode = 1;
} catch (e) {
  console.error(`bench-filer: ${e.message}`);
  process.exitCode = 1;
} finally {
  s.cleanUp();
}
