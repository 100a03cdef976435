// The file pane benchmark's page (index.html?view=bench-filer), opened by bench/filer/run.mjs in a
// Chromium without automation. It lists one directory in a local file pane's list again and again
// and measures, each time, from the navigation until the rows are on the screen; beside it the
// listing command's own round trip, so the page's share shows. The result goes back as one
// log_message line starting with "bench-filer ".
import { useSyncExternalStore } from 'react';
import { createRoot } from 'react-dom/client';
import { invoke } from '../bridge';
import { FilerList } from '../filer/FilerList';
import { FilerPaneModel } from '../filer/paneModel';
import '../filer/commands';
import '../filer/filer.css';

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((x, y) => x - y);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

function BenchList({ model }: { model: FilerPaneModel }) {
  const s = useSyncExternalStore(model.subscribe, model.snapshot);
  return (
    <div className="bq-filer" style={{ width: 1200, height: 760 }}>
      <FilerList model={model} s={s} cutPaths={new Set()} onOpen={() => {}} onContextMenu={() => {}} onKeyDown={() => {}} />
    </div>
  );
}

async function run(dir: string, runs: number) {
  const model = new FilerPaneModel({ paneId: 0, paneType: 'LocalFiler', shellType: 'bash' });
  const host = document.createElement('div');
  document.body.appendChild(host);
  createRoot(host).render(<BenchList model={model} />);
  await nextFrame();
  const shown: number[] = [];
  const listing: number[] = [];
  let entries = 0;
  for (let i = 0; i <= runs; i++) {
    // Away and back, so every run builds the whole list anew.
    await model.navigate('/');
    await nextFrame();
    const start = performance.now();
    await model.navigate(dir);
    await nextFrame();
    await nextFrame();
    const elapsed = performance.now() - start;
    entries = model.snapshot().rows.length;
    if (document.querySelectorAll('[data-testid="filer-row"]').length === 0) throw new Error(`no rows shown for ${dir}`);
    const t = performance.now();
    await invoke('filer_list_dir', { paneId: null, paneType: 'LocalFiler', shellType: 'bash', host: null, path: dir });
    if (i > 0) {
      shown.push(elapsed);
      listing.push(performance.now() - t);
    }
  }
  return {
    entries,
    runs,
    shown_p50_ms: percentile(shown, 50),
    shown_max_ms: Math.max(...shown),
    listing_p50_ms: percentile(listing, 50),
  };
}

export function startFilerBench(): void {
  const params = new URLSearchParams(window.location.search);
  run(params.get('dir') ?? '', Number(params.get('runs') ?? '10')).then(
    (result) => invoke('log_message', { msg: `bench-filer ${JSON.stringify(result)}` }),
    (e: unknown) => invoke('log_message', { msg: `bench-filer ${JSON.stringify({ error: String(e) })}` }),
  );
}
