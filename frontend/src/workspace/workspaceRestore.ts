// Restoring a workspace: a saved session (the pane states, created on their view's first layout, and
// the layout; the programs of the panes that were connected start at once), or the live panes this
// page took over from the last one.
import type { LiveWorkspace, SavedSession } from '../common';
import type { AppSettings } from '../settings';
import { DEFAULT_MAX_GRID, defaultTrackSizes } from './gridGeometry';
import { readDescription } from './liveWorkspace';
import { storePanels, togglePanel } from './panels';
import type { SessionPane } from './session';
import { CLOSED_SEARCH, withEntry, type PaneInfo, type WorkspaceState } from './store';
import { isFilerType, type GridConfig, type LayoutMode, type PaneStatus } from './types';
import type { WorkspaceCore } from './workspaceCore';

export interface RestoredLayout {
  layoutMode?: string;
  maxGridCols?: number;
  maxGridRows?: number;
  colSizes?: number[];
  rowSizes?: number[];
  activePaneId?: number;
}

function isLayout(v: unknown): v is LayoutMode {
  return v === 'tab' || v === 'grid' || v === 'grid-column';
}

export class WorkspaceRestore {
  // The session restored before the view was drawn (restoreEarly); the view's binding leaves it.
  private restoredEarly: SavedSession | null = null;

  constructor(
    private readonly core: WorkspaceCore,
    private readonly setSettings: (s: AppSettings) => void,
  ) {}

  private get s(): WorkspaceState {
    return this.core.cell.get();
  }

  // A restored session as soon as the start-up sequence has read it: the settings and the pane
  // states first, so that the view's first layout creates the terminals as they will stay, and the
  // programs of the panes that were connected at once, while the view is being drawn.
  restoreEarly(session: SavedSession, grid: GridConfig, settings: AppSettings): void {
    this.restoredEarly = session;
    this.setSettings(settings);
    this.applyRestoredSession(session.panes, session.layout, grid);
    this.core.terminals.startRestored(session);
  }

  isRestoredEarly(session: SavedSession): boolean {
    return this.restoredEarly === session;
  }

  // The workspace part of a session restore: the pane states (created on their view's first layout),
  // the layout, every pane Disconnected, the session panel closed, then the grid of restore_panes.
  applyRestoredSession(panes: SessionPane[], layout: RestoredLayout, grid: GridConfig): void {
    let infos = this.s.panes;
    let statuses = this.s.statuses;
    for (const p of panes) {
      const info: PaneInfo = { type: 'Terminal', host: p.host, shellType: p.shellType, name: p.name, baseName: p.baseName };
      if (p.color) info.color = p.color;
      infos = withEntry(infos, p.id, info);
      // A pane started early may have reported its status already.
      statuses = withEntry(statuses, p.id, this.s.statuses.get(p.id) ?? ('Disconnected' as PaneStatus));
      this.core.terminals.restored.set(p.id, p);
    }
    const next: Partial<WorkspaceState> = {
      panes: infos,
      statuses,
      layoutMode: isLayout(layout.layoutMode) ? layout.layoutMode : this.s.layoutMode,
      maxGridCols: layout.maxGridCols ?? DEFAULT_MAX_GRID,
      maxGridRows: layout.maxGridRows ?? DEFAULT_MAX_GRID,
      colSizes: layout.colSizes ?? defaultTrackSizes(),
      rowSizes: layout.rowSizes ?? defaultTrackSizes(),
      activePaneId: layout.activePaneId ?? this.s.activePaneId,
    };
    if (panes.length > 0) next.panels = togglePanel(this.s.panels, 'session', false);
    this.core.cell.set(next);
    if (next.panels) storePanels(next.panels);
    this.core.setGridConfig(grid, true);
  }

  // Takes over the panes that were live when the page started: their kinds, names, colours and the
  // layout from the description the last page kept, their statuses from the backend (or from a
  // pane-status event this page has seen since, which is newer). No program is started or restarted,
  // and session.json is left as it is.
  adoptLiveWorkspace(live: LiveWorkspace, grid: GridConfig): void {
    const described = readDescription(live.workspace);
    let infos = this.s.panes;
    let statuses = this.s.statuses;
    let search = this.s.search;
    for (const id of grid.pane_ids) {
      const info: PaneInfo = described.panes.get(id) ?? { type: 'Terminal', host: '', shellType: '', name: `${id}`, baseName: '' };
      infos = withEntry(infos, id, info);
      const status = this.s.statuses.get(id) ?? live.statuses.get(id);
      if (status) statuses = withEntry(statuses, id, status);
      search = withEntry(search, id, CLOSED_SEARCH);
      if (!isFilerType(info.type)) this.core.terminals.adopted.set(id, live.screens?.get(id));
    }
    this.core.terminals.dropQueuedExcept(grid.pane_ids);
    const { activePaneId, ...layout } = described.layout;
    const next: Partial<WorkspaceState> = {
      panes: infos,
      statuses,
      search,
      ...layout,
      activePaneId: activePaneId !== null && grid.pane_ids.includes(activePaneId) ? activePaneId : (grid.pane_ids[0] ?? 0),
    };
    // The panels stay as this page's storage has them: the same the last page showed.
    this.core.cell.set(next);
    this.core.setGridConfig(grid, true);
  }
}
