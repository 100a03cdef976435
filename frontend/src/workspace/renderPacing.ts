// How often xterm redraws the screen while output floods in. Drawing the rows costs the page about as
// much per frame as parsing a quarter of a megabyte, so at sixty frames a second a flood spends half
// its time redrawing screens nobody can read. While the output queue says output is flowing, the
// screen is drawn at most once per FLOOD_FRAME_MS; rows that changed meanwhile are drawn together at
// the end of the interval. Outside a flood every frame is drawn as before, so an echo or a full-screen
// program's update shows at once.
//
// Two more redraws cost a flood nothing to skip: xterm asks its renderer to redraw the selection on
// every scroll, and the DOM renderer answers that with a redraw of every row even when there was no
// selection before and there is none now.
//
// xterm has no public hook for either, so this reaches into its render service. The members used are
// checked; if a later xterm lacks them, nothing is changed and the screen is drawn as xterm chooses.

export const FLOOD_FRAME_MS = 50;

// The parts of xterm's render service used here.
export interface RenderServiceLike {
  _renderRows(start: number, end: number): void;
  refreshRows(start: number, end: number): void;
  handleSelectionChanged(start: unknown, end: unknown, columnSelectMode: boolean): void;
}

export interface PacingClock {
  now(): number;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

const realClock: PacingClock = {
  now: () => performance.now(),
  setTimer: (fn, ms) => setTimeout(fn, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export function renderServiceOf(term: unknown): RenderServiceLike | null {
  const service = (term as { _core?: { _renderService?: Partial<RenderServiceLike> } })?._core?._renderService;
  if (!service) return null;
  const fits =
    typeof service._renderRows === 'function' &&
    typeof service.refreshRows === 'function' &&
    typeof service.handleSelectionChanged === 'function';
  return fits ? (service as RenderServiceLike) : null;
}

// Installs the pacing on `service`; `flooding` tells whether output is flowing right now. Answers the
// function that takes it off again.
export function paceRendering(
  service: RenderServiceLike,
  flooding: () => boolean,
  clock: PacingClock = realClock,
  intervalMs = FLOOD_FRAME_MS,
): () => void {
  const drawRows = service._renderRows.bind(service);
  const drawSelection = service.handleSelectionChanged.bind(service);
  let lastDraw = -Infinity;
  let timer: unknown = null;
  let low = Infinity;
  let high = -Infinity;

  service._renderRows = (start, end) => {
    const now = clock.now();
    const wait = lastDraw + intervalMs - now;
    if (!flooding() || (timer === null && wait <= 0)) {
      if (timer !== null) {
        // The flood ended while rows waited: they go now, with these.
        clock.clearTimer(timer);
        timer = null;
        start = Math.min(start, low);
        end = Math.max(end, high);
        low = Infinity;
        high = -Infinity;
      }
      lastDraw = now;
      drawRows(start, end);
      return;
    }
    low = Math.min(low, start);
    high = Math.max(high, end);
    if (timer !== null) return;
    timer = clock.setTimer(() => {
      timer = null;
      const [from, to] = [low, high];
      low = Infinity;
      high = -Infinity;
      // Back through xterm's own scheduling: drawn at the next animation frame, with any rows
      // changed since.
      service.refreshRows(from, to);
    }, wait);
  };

  let selectionShown = false;
  service.handleSelectionChanged = (start, end, columnSelectMode) => {
    const selected = start !== undefined && end !== undefined;
    if (!selected && !selectionShown) return;
    selectionShown = selected;
    drawSelection(start, end, columnSelectMode);
  };

  return () => {
    if (timer !== null) clock.clearTimer(timer);
    timer = null;
    service._renderRows = drawRows;
    service.handleSelectionChanged = drawSelection;
  };
}
