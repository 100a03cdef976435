// Changes to how the panes are laid out: tabs or a grid (and its largest size), the sizes of the
// grid's tracks, a splitter drag's end and a resize of the pane area.
import { invoke } from '../bridge';
import { computeGridGeometry, type GridGeometry } from './gridGeometry';
import type { WorkspaceState } from './store';
import type { LayoutMode } from './types';
import type { WorkspaceCore } from './workspaceCore';

const DEMO_REFRESH_AGAIN_MS = 1200;

export class LayoutChanges {
  private areaSize: { width?: number; height?: number } = {};

  constructor(private readonly core: WorkspaceCore) {}

  private get s(): WorkspaceState {
    return this.core.cell.get();
  }

  setLayout(mode: LayoutMode, max?: number): void {
    const next: Partial<WorkspaceState> = { layoutMode: mode };
    if (max !== undefined && mode === 'grid') next.maxGridCols = max;
    if (max !== undefined && mode === 'grid-column') next.maxGridRows = max;
    this.core.update(next);
    this.core.terminals.fitVisibleNextFrame(true);
    if (mode === 'grid') {
      const panes = (this.s.gridConfig?.pane_ids ?? []).map((paneId) => ({ paneId, host: this.s.panes.get(paneId)?.host ?? '' }));
      const refresh = () => invoke('refresh_demo_terminals', { panes }).catch(() => {});
      void refresh();
      setTimeout(refresh, DEMO_REFRESH_AGAIN_MS);
    }
  }

  setTrackSizes(which: 'colSizes' | 'rowSizes', sizes: number[]): void {
    this.core.update({ [which]: sizes });
  }

  // The end of a splitter drag refits every pane.
  resizeEnd(): void {
    this.core.terminals.fitAndReport(this.s.gridConfig?.pane_ids ?? []);
  }

  areaResized(size: { width: number; height: number }): void {
    this.areaSize = size;
    this.core.terminals.containerResized();
  }

  // The shape of the grid for this many panes in the pane area as it is now.
  geometry(count: number): GridGeometry {
    const s = this.s;
    return computeGridGeometry(count, s.layoutMode, this.areaSize, s.maxGridCols, s.maxGridRows);
  }
}
