// Opening panes: a terminal for a host or a local shell, a file pane, a copy of a pane beside it, and
// a pane's counterpart (a terminal's file pane and back). A second request for the same target while
// the first runs, or just after, is ignored.
import { invoke } from '../bridge';
import { logError } from './logError';
import { localShellStem, preferredNumberForDuplicate } from './paneNaming';
import { CLOSED_SEARCH, NEW_PANE_COLOR, withEntry, type PaneInfo, type WorkspaceState } from './store';
import { isFilerType, LOCAL_SHELLS, type GridConfig } from './types';
import type { WorkspaceCore } from './workspaceCore';

const DUPLICATE_REQUEST_WINDOW_MS = 1000;

export class PaneOpening {
  private readonly requests = new Map<string, { busy: boolean; at: number }>();

  constructor(private readonly core: WorkspaceCore) {}

  private get s(): WorkspaceState {
    return this.core.cell.get();
  }

  private takeRequest(key: string): boolean {
    const now = Date.now();
    const prev = this.requests.get(key);
    if (prev && (prev.busy || now - prev.at < DUPLICATE_REQUEST_WINDOW_MS)) {
      console.log(`[App] Ignored duplicate pane request for ${key}`);
      return false;
    }
    this.requests.set(key, { busy: true, at: now });
    return true;
  }

  // Whether a pane was added.
  private async openWith(open: () => Promise<GridConfig>, info: PaneInfo, errorPrefix: string, key?: string): Promise<boolean> {
    if (key !== undefined && !this.takeRequest(key)) return false;
    try {
      const grid = await open();
      const before = new Set(this.s.gridConfig?.pane_ids ?? []);
      const id = grid.pane_ids.find((p) => !before.has(p));
      const next: Partial<WorkspaceState> = { activePaneId: id ?? grid.pane_ids[0] ?? 0 };
      if (id !== undefined) {
        next.panes = withEntry(this.s.panes, id, info);
        next.search = withEntry(this.s.search, id, CLOSED_SEARCH);
      }
      this.core.update(next);
      this.core.setGridConfig(grid);
      return id !== undefined;
    } catch (e) {
      logError(errorPrefix, e);
      this.core.reportFailure('openPane', e);
      return false;
    } finally {
      if (key !== undefined) this.requests.set(key, { busy: false, at: Date.now() });
    }
  }

  openSsh(host: string): Promise<boolean> {
    const info: PaneInfo = { type: 'Terminal', host, shellType: 'ssh', name: '', baseName: host, color: NEW_PANE_COLOR };
    return this.openWith(() => invoke('open_pane'), info, '[App] open_pane error:', `ssh:${host}`);
  }

  openLocal(shellType: string): Promise<boolean> {
    const info: PaneInfo = { type: 'Terminal', host: '', shellType, name: '', baseName: localShellStem(shellType), color: NEW_PANE_COLOR };
    return this.openWith(() => invoke('open_pane'), info, '[App] open_pane error:');
  }

  // A file pane: "sftp" for a host, "local" for a local shell's file system.
  openFiler(target: string, kind: 'sftp' | 'local'): Promise<boolean> {
    const info: PaneInfo = {
      type: kind === 'sftp' ? 'SftpFiler' : 'LocalFiler',
      host: target,
      shellType: kind === 'sftp' ? 'ssh' : target,
      name: `${target}:${kind}`,
      baseName: '',
      color: NEW_PANE_COLOR,
    };
    return this.openWith(() => invoke('open_pane'), info, '[App] open_pane (filer) error:', `filer:${kind}:${target}`);
  }

  duplicate(id: number): Promise<boolean> {
    const p = this.s.panes.get(id);
    const stem = p?.baseName || p?.host || '';
    const info: PaneInfo = {
      type: 'Terminal',
      host: p?.host ?? '',
      shellType: p?.shellType || 'ssh',
      name: '',
      baseName: stem,
      preferredNumber: preferredNumberForDuplicate(p?.name, stem),
    };
    if (p?.color) info.color = p.color;
    return this.openWith(() => invoke('open_pane_after', { afterId: id }), info, '[App] open_pane_after error:');
  }

  // "Browse File..." of a terminal pane and "Open Terminal..." of a file pane.
  openCounterpart(id: number): Promise<boolean> | undefined {
    const p = this.s.panes.get(id);
    if (!p) return undefined;
    const local = (LOCAL_SHELLS as readonly string[]).includes(p.shellType);
    if (isFilerType(p.type)) {
      if (p.shellType === 'ssh' && p.host) return this.openSsh(p.host);
      return local ? this.openLocal(p.shellType) : undefined;
    }
    if (p.shellType === 'ssh' && p.host) return this.openFiler(p.host, 'sftp');
    return local ? this.openFiler(p.shellType, 'local') : undefined;
  }
}
