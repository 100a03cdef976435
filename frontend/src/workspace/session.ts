// The workspace as session.json keeps it: written here through save_session; the shell's start-up
// sequence reads it back (common/session.ts).
import { gridShape, type SessionPane } from '../common';
import { errorText, invoke } from '../bridge';
import { layoutOf, type WorkspaceLayout, type WorkspaceState } from './store';
import { isFilerType, type GridConfig } from './types';

export type { SessionPane };

export type SessionData = {
  panes: SessionPane[];
  gridConfig: GridConfig;
} & WorkspaceLayout;

export { gridShape };

export function serializeSession(data: SessionData): string {
  return JSON.stringify(data);
}

// What the session needs of the terminals: each pane's screen, and the panes still waiting to be restored.
export interface SessionScreens {
  views: ReadonlyMap<number, { serialize(): string }>;
  restored: ReadonlyMap<number, SessionPane>;
}

// The session as the workspace stands. File panes are left out: the format has no pane type, so they
// would come back as terminals.
export function buildSession(s: WorkspaceState, screens: SessionScreens): SessionData {
  const ids = (s.gridConfig?.pane_ids ?? []).filter((id) => !isFilerType(s.panes.get(id)?.type));
  const panes = ids.map((id): SessionPane => {
    const p = s.panes.get(id);
    const view = screens.views.get(id);
    const waiting = screens.restored.get(id);
    const pane: SessionPane = {
      id,
      host: p?.host ?? '',
      shellType: p?.shellType ?? '',
      name: p?.name ?? '',
      baseName: p?.baseName ?? '',
      serializedContent: view ? view.serialize() : (waiting?.serializedContent ?? ''),
      wasConnected: s.statuses.get(id) === 'Connected' || (waiting?.wasConnected ?? false),
    };
    if (p?.color) pane.color = p.color;
    return pane;
  });
  const shape = gridShape(ids.length);
  return {
    panes,
    gridConfig: { pane_ids: ids, rows: shape.rows, cols: shape.cols },
    ...layoutOf(s),
  };
}

// Writes the session through save_session, a while after the last change. Writing starts once the
// workspace has its first grid, and pauses while a window close runs, so that the panes closed on the
// way out do not erase the session that the next start restores; any later user action resumes it.
export class SessionWriter {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private due = 0;
  private live = false;
  private paused = false;

  // `settle` resolves once the output that has reached the views is on their screens: a screen is
  // read only then, or output still waiting for xterm would be missing from it until the next write,
  // which a quiet pane may never cause.
  constructor(
    private readonly build: () => SessionData,
    private readonly settle: () => Promise<void> = () => Promise.resolve(),
  ) {}

  start(): void {
    this.live = true;
  }

  pause(): void {
    this.paused = true;
  }

  resume(): void {
    this.paused = false;
  }

  // Asks for a write within `delay` ms; an earlier request already pending stands.
  schedule(delay: number): void {
    if (!this.live || this.paused) return;
    const due = Date.now() + delay;
    if (this.timer !== null) {
      if (this.due <= due) return;
      clearTimeout(this.timer);
    }
    this.due = due;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.saveNow();
    }, delay);
  }

  async saveNow(): Promise<void> {
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
    if (!this.live || this.paused) return;
    try {
      await this.settle();
      if (!this.live || this.paused) return;
      await invoke('save_session', { session: serializeSession(this.build()) });
    } catch (e) {
      console.error('[App] save_session error:', errorText(e));
    }
  }
}
