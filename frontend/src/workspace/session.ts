// The workspace as session.json keeps it: written here through save_session; the shell's start-up
// sequence reads it back (common/session.ts).
import type { SessionPane } from '../common';
import type { WorkspaceState } from './store';
import type { GridConfig } from './types';

export type { SessionPane };

export type SessionData = {
  panes: SessionPane[];
  gridConfig: GridConfig;
} & Pick<WorkspaceState, 'layoutMode' | 'maxGridCols' | 'maxGridRows' | 'colSizes' | 'rowSizes' | 'activePaneId'>;

// The backend's grid rule: rows is the largest divisor of the count not above its square root.
export function gridShape(count: number): { rows: number; cols: number } {
  if (count <= 0) return { rows: 0, cols: 0 };
  for (let r = Math.floor(Math.sqrt(count)); r > 1; r--) if (count % r === 0) return { rows: r, cols: count / r };
  return { rows: 1, cols: count };
}

export function serializeSession(data: SessionData): string {
  return JSON.stringify(data);
}
