// Width rules of a docked side panel.
const DOCK_MIN_WIDTH = 120;
const DOCK_MAX_WIDTH = 1600;
const DOCK_SMALLEST_MAX = 80;
const DOCK_WINDOW_MARGIN = 24;

export type DockSide = 'left' | 'right';

function dockWidthLimits(windowWidth: number): { min: number; max: number } {
  const max = Math.max(DOCK_SMALLEST_MAX, Math.min(DOCK_MAX_WIDTH, windowWidth - DOCK_WINDOW_MARGIN));
  return { min: Math.min(DOCK_MIN_WIDTH, max), max };
}

export function clampDockWidth(width: number, windowWidth: number): number {
  const { min, max } = dockWidthLimits(windowWidth);
  return Math.min(max, Math.max(min, width));
}

// A remembered text counts only when it is non-empty and reads as a finite number.
function parseStoredWidth(text: string | null): number | null {
  if (text === null || text.trim() === '') return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

export function startDockWidth(stored: string | null, initialWidth: number, windowWidth: number): number {
  return clampDockWidth(parseStoredWidth(stored) ?? initialWidth, windowWidth);
}

// The width while dragging the handle: a left panel grows to the right, a right panel to the left.
export function dragDockWidth(startWidth: number, dx: number, side: DockSide, windowWidth: number): number {
  return clampDockWidth(side === 'left' ? startWidth + dx : startWidth - dx, windowWidth);
}
