// The workspace as session.json keeps it: written by save_session, read back at start-up.
import { DEFAULT_MAX_GRID, defaultTrackSizes } from './gridGeometry';
import type { GridConfig, LayoutMode } from './types';

export interface SessionPane {
  id: number;
  host: string;
  shellType: string;
  name: string;
  baseName: string;
  serializedContent: string;
  wasConnected: boolean;
  color?: string;
  // Only for file panes, which are otherwise taken for terminals on restore.
  paneType?: 'SftpFiler' | 'LocalFiler';
}

export interface SessionData {
  panes: SessionPane[];
  gridConfig: GridConfig;
  layoutMode: LayoutMode;
  maxGridCols: number;
  maxGridRows: number;
  colSizes: number[];
  rowSizes: number[];
  activePaneId: number;
}

type Obj = Record<string, unknown>;

function isObj(v: unknown): v is Obj {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function isPaneId(v: unknown): v is number {
  return typeof v === 'number' && Number.isInteger(v) && v >= 0 && v <= 255;
}

function str(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function sizes(v: unknown): number[] {
  if (!Array.isArray(v) || v.length === 0 || !v.every((x) => typeof x === 'number' && x > 0 && Number.isFinite(x))) {
    return defaultTrackSizes();
  }
  return v as number[];
}

function gridLimit(v: unknown): number {
  return typeof v === 'number' && Number.isInteger(v) && v >= 1 ? v : DEFAULT_MAX_GRID;
}

export function isLayoutMode(v: unknown): v is LayoutMode {
  return v === 'tab' || v === 'grid' || v === 'grid-column';
}

// Reads a saved session. Throws when the text is not JSON or lacks `panes` or `gridConfig`; pane
// entries without a usable id are left out, and absent fields take their defaults.
export function parseSession(text: string): SessionData {
  const root: unknown = JSON.parse(text);
  if (!isObj(root)) throw new Error('session: not an object');
  if (!Array.isArray(root.panes)) throw new Error('session: panes missing');
  const grid = root.gridConfig;
  if (!isObj(grid) || !Array.isArray(grid.pane_ids) || !grid.pane_ids.every(isPaneId)) {
    throw new Error('session: gridConfig missing');
  }
  const panes: SessionPane[] = [];
  for (const p of root.panes) {
    if (!isObj(p) || !isPaneId(p.id)) continue;
    const pane: SessionPane = {
      id: p.id,
      host: str(p.host),
      shellType: str(p.shellType),
      name: str(p.name),
      baseName: str(p.baseName),
      serializedContent: str(p.serializedContent),
      wasConnected: p.wasConnected === true,
    };
    if (typeof p.color === 'string' && p.color !== '') pane.color = p.color;
    if (p.paneType === 'SftpFiler' || p.paneType === 'LocalFiler') pane.paneType = p.paneType;
    panes.push(pane);
  }
  const u8 = (v: unknown) => (isPaneId(v) ? v : 0);
  return {
    panes,
    gridConfig: { pane_ids: grid.pane_ids.slice(), rows: u8(grid.rows), cols: u8(grid.cols) },
    layoutMode: isLayoutMode(root.layoutMode) ? root.layoutMode : 'tab',
    maxGridCols: gridLimit(root.maxGridCols),
    maxGridRows: gridLimit(root.maxGridRows),
    colSizes: sizes(root.colSizes),
    rowSizes: sizes(root.rowSizes),
    activePaneId: isPaneId(root.activePaneId) ? root.activePaneId : 0,
  };
}

export function serializeSession(data: SessionData): string {
  return JSON.stringify(data);
}
