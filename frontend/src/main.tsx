// The index bundle: translations first, the welcome screen at once, then the application bundle.
import { StrictMode, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { initI18n } from './i18n';
import { WelcomeScreen } from './shell/WelcomeScreen';
import { startStartupReads } from './shell/startupReads';

initI18n();
const root = createRoot(document.getElementById('root')!);
const render = (node: ReactNode) => root.render(<StrictMode>{node}</StrictMode>);

const view = new URLSearchParams(window.location.search).get('view');
// The benchmark views are built only when a benchmark script asks for them (VITE_BENCH_VIEWS=1):
// the page users get carries no code for them.
const benchViews = import.meta.env.VITE_BENCH_VIEWS === '1';
if (benchViews && view === 'bench-terminal') {
  // The terminal benchmark (bench/terminal): no application, only the views it measures.
  void import('./bench/terminalBench').then(({ startTerminalBench }) => startTerminalBench());
} else if (benchViews && view === 'bench-filer') {
  // The file pane benchmark (bench/filer): one pane's list alone.
  void import('./bench/filerBench').then(({ startFilerBench }) => startFilerBench());
} else if (view === 'controls') {
  // A page of the common controls alone, for trying them out and for the end-to-end tests.
  void import('./shell/Gallery').then(({ Gallery }) => render(<Gallery />));
} else {
  // The start-up's first reads go out now, while the application bundle loads.
  startStartupReads();
  render(<WelcomeScreen />);
  void import('./appBundle').then(({ App }) => render(<App />));
}
