// The panes the backend has running when the page starts (get_live_workspace), and the page's own
// description of its workspace that it keeps with them: a page that starts while panes are live (a
// reload, a second tab) takes them over as they are instead of starting or restoring panes again.
import { gridShape, type GridShape } from './grid';

export type LivePaneStatus = 'Connecting' | 'Connected' | 'Disconnected' | 'Error';

export interface LiveWorkspace {
  pane_ids: number[];
  statuses: ReadonlyMap<number, LivePaneStatus>;
  // The description the last page kept (describeWorkspace of the workspace area), or null.
  workspace: string | null;
  // The screens session.json holds, by pane: what a taken-over pane shows when it has no output to
  // replay (a restored pane that was never connected again showed only this).
  screens?: ReadonlyMap<number, string>;
}

const STATUSES: readonly string[] = ['Connecting', 'Connected', 'Disconnected', 'Error'];

// Throws on an answer that is not shaped like get_live_workspace's.
export function parseLiveWorkspace(v: unknown): LiveWorkspace {
  const o = v as { pane_ids?: unknown; statuses?: unknown; workspace?: unknown } | null;
  if (o === null || typeof o !== 'object' || !Array.isArray(o.pane_ids) || !o.pane_ids.every((n) => Number.isInteger(n))) {
    throw new Error(`not a live workspace: ${JSON.stringify(v)}`);
  }
  const statuses = new Map<number, LivePaneStatus>();
  if (Array.isArray(o.statuses)) {
    for (const s of o.statuses as Array<{ pane_id?: unknown; status?: unknown }>) {
      if (s && typeof s.pane_id === 'number' && typeof s.status === 'string' && STATUSES.includes(s.status)) {
        statuses.set(s.pane_id, s.status as LivePaneStatus);
      }
    }
  }
  // An id listed twice is one pane.
  const pane_ids = [...new Set(o.pane_ids as number[])];
  return { pane_ids, statuses, workspace: typeof o.workspace === 'string' ? o.workspace : null };
}

// The grid of the live panes, shaped as the backend's pane commands shape it.
export function liveGrid(live: LiveWorkspace): GridShape {
  return { ...gridShape(live.pane_ids.length), pane_ids: live.pane_ids.slice() };
}
