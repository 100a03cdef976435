// How often xterm touches the page while output floods in. Drawing the rows costs the page about as
// much per frame as parsing a quarter of a megabyte, and every scroll and cursor move of the flood
// also asks the browser for a frame of its own (the scroll bar, the selection, the input box that
// follows the cursor), so at sixty frames a second a flood spent half its time on screens nobody can
// read. While the output queue says output is flowing, all of that happens at most once per
// FLOOD_FRAME_MS: rows that changed meanwhile are drawn together, the other updates run once, at the
// end of the interval. Outside a flood everything goes at once as before, so an echo or a full-screen
// program's update shows in the next frame.
//
// Selection redraws cost a flood nothing to skip: xterm redraws the selection on every scroll, and the
// DOM renderer answers that with a redraw of every row even when there was no selection before and
// there is none now.
//
// xterm has no public hook for any of this, so this reaches into its internals. The members used are
// checked; if a later xterm lacks them, nothing is changed and xterm draws as it chooses.

export const FLOOD_FRAME_MS = 50;

// The parts of xterm's internals used here.
export interface RenderServiceLike {
  refreshRows(start: number, end: number, isRedrawOnly?: boolean): void;
  addRefreshCallback(callback: FrameRequestCallback): number;
  handleSelectionChanged(start: unknown, end: unknown, columnSelectMode: boolean): void;
}
export interface SelectionServiceLike {
  readonly hasSelection: boolean;
  refresh(isLinuxMouseSelection?: boolean): void;
}
export interface TerminalInternals {
  renderService: RenderServiceLike;
  selectionService: SelectionServiceLike;
  // Moves the hidden input box to the cursor, for input methods.
  core: { _syncTextArea(): void };
}

export interface PacingClock {
  now(): number;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  // Runs `fn` when the page's next frame is made (with its animation-frame callbacks).
  afterNextFrame(fn: () => void): void;
}

const realClock: PacingClock = {
  now: () => performance.now(),
  setTimer: (fn, ms) => setTimeout(fn, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  afterNextFrame: (fn) => requestAnimationFrame(() => fn()),
};

// A refresh callback held back answers this in place of an animation frame id: truthy for the callers
// that test it, and no frame that cancelAnimationFrame could take back by mistake.
const HELD_CALLBACK_ID = -1;

const isFunction = (v: unknown) => typeof v === 'function';

export function internalsOf(term: unknown): TerminalInternals | null {
  const core = (term as { _core?: Record<string, unknown> })?._core;
  const renderService = core?._renderService as Record<string, unknown> | undefined;
  const selectionService = core?._selectionService as Record<string, unknown> | undefined;
  if (!core || !renderService || !selectionService) return null;
  const fits =
    isFunction(renderService.refreshRows) &&
    isFunction(renderService.addRefreshCallback) &&
    isFunction(renderService.handleSelectionChanged) &&
    isFunction(selectionService.refresh) &&
    'hasSelection' in selectionService &&
    isFunction(core._syncTextArea);
  if (!fits) return null;
  return {
    renderService: renderService as unknown as RenderServiceLike,
    selectionService: selectionService as unknown as SelectionServiceLike,
    core: core as unknown as TerminalInternals['core'],
  };
}

// Installs the pacing; `flooding` tells whether output is flowing right now. Answers the function that
// takes it off again.
export function paceRendering(
  { renderService, selectionService, core }: TerminalInternals,
  flooding: () => boolean,
  clock: PacingClock = realClock,
  intervalMs = FLOOD_FRAME_MS,
): () => void {
  const refreshRows = renderService.refreshRows.bind(renderService);
  const addRefreshCallback = renderService.addRefreshCallback.bind(renderService);
  const drawSelection = renderService.handleSelectionChanged.bind(renderService);
  const refreshSelection = selectionService.refresh.bind(selectionService);
  const syncTextArea = core._syncTextArea.bind(core);

  let lastPass = -Infinity;
  // An update passed and its frame is not made yet: what comes meanwhile is drawn in that frame.
  let framePending = false;
  let timer: unknown = null;
  let low = Infinity;
  let high = -Infinity;
  let callbacks: FrameRequestCallback[] = [];
  let textAreaBehind = false;

  // Everything held goes to xterm, which draws it at its next animation frame.
  const release = () => {
    if (timer !== null) clock.clearTimer(timer);
    timer = null;
    lastPass = clock.now();
    if (textAreaBehind) {
      textAreaBehind = false;
      syncTextArea();
    }
    if (high >= low) refreshRows(low, high);
    low = Infinity;
    high = -Infinity;
    const held = callbacks;
    callbacks = [];
    for (const fn of held) addRefreshCallback(fn);
  };
  // Whether this update is to wait: during a flood, once something passed this interval.
  const holding = (): boolean => {
    if (!flooding()) {
      if (timer !== null) release();
      return false;
    }
    if (timer !== null) return true;
    // Drawn in the same frame as the update that passed, it costs nothing more: at the start of a
    // flood (a program's first two small outputs) nothing waits for a frame that shows it later.
    if (framePending) return false;
    const wait = lastPass + intervalMs - clock.now();
    if (wait <= 0) {
      lastPass = clock.now();
      framePending = true;
      clock.afterNextFrame(() => (framePending = false));
      return false;
    }
    timer = clock.setTimer(release, wait);
    return true;
  };

  renderService.refreshRows = (start, end, isRedrawOnly) => {
    if (!holding()) return refreshRows(start, end, isRedrawOnly);
    low = Math.min(low, start);
    high = Math.max(high, end);
  };
  renderService.addRefreshCallback = (fn) => {
    if (!holding()) return addRefreshCallback(fn);
    callbacks.push(fn);
    return HELD_CALLBACK_ID;
  };
  core._syncTextArea = () => {
    if (!holding()) return syncTextArea();
    textAreaBehind = true;
  };

  let selectionShown = false;
  renderService.handleSelectionChanged = (start, end, columnSelectMode) => {
    const selected = start !== undefined && end !== undefined;
    if (!selected && !selectionShown) return;
    selectionShown = selected;
    drawSelection(start, end, columnSelectMode);
  };
  selectionService.refresh = (isLinuxMouseSelection) => {
    if (!selectionService.hasSelection && !selectionShown) return;
    refreshSelection(isLinuxMouseSelection);
  };

  return () => {
    if (timer !== null) clock.clearTimer(timer);
    timer = null;
    renderService.refreshRows = refreshRows;
    renderService.addRefreshCallback = addRefreshCallback;
    renderService.handleSelectionChanged = drawSelection;
    selectionService.refresh = refreshSelection;
    core._syncTextArea = syncTextArea;
  };
}
