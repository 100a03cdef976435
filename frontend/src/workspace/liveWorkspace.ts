// The workspace's description that the backend keeps beside its live panes, so that a page that starts
// while they run (a reload, a second tab) takes them over with their kinds, names, colours and the
// layout. It carries no screen content: the backend replays the panes' recent output to that page.
import { errorText, invoke } from '../bridge';
import { DEFAULT_MAX_GRID, defaultTrackSizes } from './gridGeometry';
import type { StateCell } from '../common';
import { layoutOf, type PaneInfo, type WorkspaceLayout, type WorkspaceState } from './store';
import type { LayoutMode, PaneType } from './types';

export type DescribedPane = { id: number } & Omit<PaneInfo, 'preferredNumber'>;

export type WorkspaceDescription = { panes: DescribedPane[] } & WorkspaceLayout;

// Null until the workspace has its first grid: before that there is nothing to take over.
export function describeWorkspace(s: WorkspaceState): string | null {
  if (!s.gridConfig) return null;
  const panes = s.gridConfig.pane_ids.map((id): DescribedPane => {
    const p = s.panes.get(id);
    const d: DescribedPane = { id, type: p?.type ?? 'Terminal', host: p?.host ?? '', shellType: p?.shellType ?? '', name: p?.name ?? '', baseName: p?.baseName ?? '' };
    if (p?.color) d.color = p.color;
    return d;
  });
  const d: WorkspaceDescription = { panes, ...layoutOf(s) };
  return JSON.stringify(d);
}

const PANE_TYPES: readonly string[] = ['Terminal', 'SftpFiler', 'LocalFiler'];
const LAYOUTS: readonly string[] = ['tab', 'grid', 'grid-column'];

const str = (v: unknown) => (typeof v === 'string' ? v : '');
const nums = (v: unknown): v is number[] => Array.isArray(v) && v.every((n) => typeof n === 'number' && Number.isFinite(n));

// The description's panes by id and its layout; whatever is missing or malformed takes the default,
// so a broken description still takes the panes over (as terminals without names).
export function readDescription(text: string | null): { panes: Map<number, PaneInfo>; layout: Omit<WorkspaceDescription, 'panes' | 'activePaneId'> & { activePaneId: number | null } } {
  let raw: Record<string, unknown> = {};
  try {
    const v: unknown = text === null ? {} : JSON.parse(text);
    if (v !== null && typeof v === 'object' && !Array.isArray(v)) raw = v as Record<string, unknown>;
  } catch {
    raw = {};
  }
  const panes = new Map<number, PaneInfo>();
  for (const p of Array.isArray(raw.panes) ? raw.panes : []) {
    if (p === null || typeof p !== 'object') continue;
    const o = p as Record<string, unknown>;
    if (typeof o.id !== 'number') continue;
    const info: PaneInfo = {
      type: PANE_TYPES.includes(str(o.type)) ? (o.type as PaneType) : 'Terminal',
      host: str(o.host),
      shellType: str(o.shellType),
      name: str(o.name),
      baseName: str(o.baseName),
    };
    if (typeof o.color === 'string') info.color = o.color;
    panes.set(o.id, info);
  }
  return {
    panes,
    layout: {
      layoutMode: LAYOUTS.includes(str(raw.layoutMode)) ? (raw.layoutMode as LayoutMode) : 'tab',
      maxGridCols: typeof raw.maxGridCols === 'number' ? raw.maxGridCols : DEFAULT_MAX_GRID,
      maxGridRows: typeof raw.maxGridRows === 'number' ? raw.maxGridRows : DEFAULT_MAX_GRID,
      colSizes: nums(raw.colSizes) ? raw.colSizes : defaultTrackSizes(),
      rowSizes: nums(raw.rowSizes) ? raw.rowSizes : defaultTrackSizes(),
      activePaneId: typeof raw.activePaneId === 'number' ? raw.activePaneId : null,
    },
  };
}

// Sends the description whenever it changes, once the workspace has a grid.
export class DescriptionPublisher {
  private last: string | null = null;
  private unsubscribe: (() => void) | null = null;

  constructor(private readonly cell: StateCell<WorkspaceState>) {}

  start(): void {
    if (this.unsubscribe) return;
    this.unsubscribe = this.cell.subscribe(() => this.publish());
    this.publish();
  }

  private publish(): void {
    const text = describeWorkspace(this.cell.get());
    if (text === null || text === this.last) return;
    this.last = text;
    invoke('set_live_workspace', { workspace: text }).catch((e: unknown) => {
      // A page that was replaced no longer talks to the backend; nothing to report then.
      console.warn('[App] set_live_workspace error:', errorText(e));
    });
  }
}
