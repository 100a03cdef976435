// A terminal pane's view from its creation to its disposal: created once its cell is mounted, then
// either showing what was held for its pane (restored, taken over) or starting a new pane's program;
// a reconnect starts the program again at the view's size.
import { invoke } from '../bridge';
import type { StateCell } from '../common';
import { logError } from './logError';
import type { PaneOutput } from './paneOutput';
import { nameNewPane } from './paneNaming';
import type { RestoredViews } from './restoredViews';
import { withEntry, type WorkspaceState } from './store';
import type { TerminalView } from './terminalView';
import { isFilerType, type PtyStartArgs } from './types';

export interface PaneViewsHost {
  readonly cell: StateCell<WorkspaceState>;
  // The views of the panes: written here alone.
  readonly views: Map<number, TerminalView>;
  readonly output: PaneOutput;
  readonly held: RestoredViews;
  isTerminal(id: number): boolean;
  // A view in the element, tied to the pane's input, clipboard, search and links.
  newView(id: number, element: HTMLElement): TerminalView;
  refreshLogSize(id: number): Promise<number>;
}

export class PaneViews {
  private readonly containers = new Map<number, HTMLElement>();

  constructor(private readonly host: PaneViewsHost) {}

  private get s(): WorkspaceState {
    return this.host.cell.get();
  }

  containerRef(paneId: number, el: HTMLElement | null): void {
    if (el) this.containers.set(paneId, el);
    else this.containers.delete(paneId);
  }

  // Creates the view of every terminal pane of the grid whose cell is mounted and has none yet.
  createMissing(): void {
    const grid = this.s.gridConfig;
    if (!grid) return;
    grid.pane_ids.forEach((id, index) => {
      if (!this.host.isTerminal(id) || this.host.views.has(id)) return;
      const element = this.containers.get(id);
      if (!element) {
        console.warn(`[App] Container ${id} not ready`);
        return;
      }
      this.create(id, element, index === 0);
    });
  }

  private create(id: number, element: HTMLElement, first: boolean): void {
    const view = this.host.newView(id, element);
    this.host.views.set(id, view);
    const held = this.host.held.claim(id);
    // A restored pane whose program started before its view: what the program sent waits for the
    // saved screen and the view's real size (RestoredViews.show).
    const early = held?.kind === 'restored' && held.startedAt !== undefined;
    const queued = early ? [] : this.host.output.take(id);
    // A taken-over pane's queue starts with what the last page already showed: not new content.
    for (const p of queued) this.host.output.write(id, view, p, held?.kind === 'adopted');
    if (first) view.focus();
    if (held) this.host.held.show(id, view, held, queued.length > 0);
    else void this.start(id, view);
  }

  private ptyArgs(id: number, view: TerminalView, host: string): PtyStartArgs {
    const info = this.s.panes.get(id);
    const size = view.size;
    view.lastReported = size;
    return { paneId: id, cols: size.cols, rows: size.rows, host, shellType: info?.shellType || 'ssh' };
  }

  // A new pane: it is named among the others, then its program starts at the view's size.
  private async start(id: number, view: TerminalView): Promise<void> {
    const info = this.s.panes.get(id);
    const others = new Map<number, string>();
    for (const [pid, p] of this.s.panes) if (pid !== id && !isFilerType(p.type) && p.name !== '') others.set(pid, p.name);
    const named = nameNewPane(id, info?.baseName, info?.host, others, info?.preferredNumber);
    let panes = this.s.panes;
    for (const [pid, name] of named.renames) {
      const p = panes.get(pid);
      if (p) panes = withEntry(panes, pid, { ...p, name });
    }
    const base = info ?? { type: 'Terminal' as const, host: '', shellType: 'ssh', name: '', baseName: '' };
    panes = withEntry(panes, id, { ...base, name: named.name, baseName: named.stem, preferredNumber: undefined });
    this.host.cell.set({ panes });
    const args = this.ptyArgs(id, view, info?.host ?? '');
    console.log(`[App] Terminal ${id} initialized: ${args.cols}x${args.rows} host: ${args.host} shellType: ${args.shellType} name: ${named.name}`);
    try {
      await invoke('init_pty', args);
    } catch (e) {
      logError(`[App] init_pty error for pane ${id}:`, e);
    }
    await this.host.refreshLogSize(id);
  }

  // Starts the pane's program again, appending to its log. Panes without a view are left alone.
  async reconnect(id: number, nameAsHost = true): Promise<void> {
    const view = this.host.views.get(id);
    if (!view) return;
    const info = this.s.panes.get(id);
    const args = this.ptyArgs(id, view, info?.host || (nameAsHost ? info?.name : '') || '');
    try {
      await invoke('reconnect_pane', args);
    } catch (e) {
      logError('[App] reconnect_pane error:', e);
    }
  }

  dispose(id: number): void {
    this.host.views.get(id)?.dispose();
    this.host.views.delete(id);
  }
}
