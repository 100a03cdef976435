// The workspace saved in session.json, as the start-up sequence reads it.

export interface SessionPane {
  id: number;
  host: string;
  shellType: string;
  name: string;
  baseName: string;
  serializedContent: string;
  wasConnected: boolean;
  color?: string;
}

export interface SessionGrid {
  pane_ids: number[];
  rows: number;
  cols: number;
}

export interface SessionLayout {
  layoutMode?: string;
  maxGridCols: number;
  maxGridRows: number;
  colSizes: number[];
  rowSizes: number[];
  activePaneId?: number;
}

export interface SavedSession {
  panes: SessionPane[];
  gridConfig: SessionGrid;
  layout: SessionLayout;
}

const EIGHT_ONES = () => Array.from({ length: 8 }, () => 1);

function numberList(v: unknown): v is number[] {
  return Array.isArray(v) && v.every((n) => typeof n === 'number' && Number.isFinite(n));
}

// Throws (with a message naming the fault) on text that is not JSON or lacks panes or gridConfig.
export function parseSession(text: string): SavedSession {
  const raw: unknown = JSON.parse(text);
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) throw new Error('session: not an object');
  const s = raw as Record<string, unknown>;
  if (!Array.isArray(s.panes)) throw new Error('session: panes missing');
  const g = s.gridConfig as Record<string, unknown> | undefined;
  if (g === null || typeof g !== 'object' || !numberList(g.pane_ids) || typeof g.rows !== 'number' || typeof g.cols !== 'number') {
    throw new Error('session: gridConfig missing');
  }
  const panes = s.panes.map((p, i): SessionPane => {
    if (p === null || typeof p !== 'object') throw new Error(`session: pane ${i} is not an object`);
    const o = p as Record<string, unknown>;
    if (typeof o.id !== 'number') throw new Error(`session: pane ${i} has no id`);
    const text = (v: unknown) => (typeof v === 'string' ? v : '');
    return {
      id: o.id,
      host: text(o.host),
      shellType: text(o.shellType),
      name: text(o.name),
      baseName: text(o.baseName),
      serializedContent: text(o.serializedContent),
      wasConnected: o.wasConnected === true,
      ...(typeof o.color === 'string' ? { color: o.color } : {}),
    };
  });
  return {
    panes,
    gridConfig: { pane_ids: g.pane_ids, rows: g.rows, cols: g.cols },
    layout: {
      ...(typeof s.layoutMode === 'string' ? { layoutMode: s.layoutMode } : {}),
      maxGridCols: typeof s.maxGridCols === 'number' ? s.maxGridCols : 5,
      maxGridRows: typeof s.maxGridRows === 'number' ? s.maxGridRows : 5,
      colSizes: numberList(s.colSizes) ? s.colSizes : EIGHT_ONES(),
      rowSizes: numberList(s.rowSizes) ? s.rowSizes : EIGHT_ONES(),
      ...(typeof s.activePaneId === 'number' ? { activePaneId: s.activePaneId } : {}),
    },
  };
}
