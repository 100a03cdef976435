// The session panel's state and flows, outside React: which folders are open, the sort, the filter,
// the reorder mode's working copy, the dialogs and confirmations, the context menu, and what failed.
// The tree itself lives in sessionStore; every change goes through the backend, then the tree is read
// again. The panel's views read one snapshot of this store.
import { errorText, invoke, listen } from '../bridge';
import { CellStore, DisposableStore } from '../common';
import type { SessionPanelSlotProps } from '../workspace';
import { duplicateBlock } from './duplicate';
import type { FolderDialogMode } from './FolderDialog';
import type { HostDialogTarget } from './HostDialog';
import { changedReorderCalls, stepItem } from './reorder';
import type { RowAction } from './SessionTreeRow';
import { readExpanded, sessionStore, storeExpanded } from './store';
import { isHost, REMOTE_ROOT, type FolderItem, type HostItem, type TreeItem } from './tree';
import type { SortChoice } from './view';

export type Confirm = { kind: 'deleteHost'; host: HostItem } | { kind: 'deleteFolder'; folder: FolderItem; step: 1 | 2 };

export interface PanelState {
  expanded: ReadonlySet<string>;
  sort: SortChoice;
  query: string;
  // The reorder mode's working copy, why saving it failed ('' while nothing failed), and the path of
  // ~/.ssh/config that the tree was read with (its entries are saved by a call without a file).
  reorder: { items: readonly TreeItem[]; error: string; rootFile: string | null } | null;
  // The config files changed on disk since the tree was last read.
  changed: boolean;
  menu: { item: TreeItem; at: { x: number; y: number } } | null;
  hostDialog: HostDialogTarget | null;
  // forHost: opened from the host dialog, which then selects the folder made.
  folderDialog: { target: FolderDialogMode; forHost: boolean } | null;
  selectForHost: string | null;
  confirm: Confirm | null;
  // A delete or duplicate that failed: said in a dialog until the user dismisses it.
  failure: { key: 'deleteFailed' | 'duplicateFailed'; reason: string } | null;
}

export type PaneOpeners = Pick<SessionPanelSlotProps, 'onOpenSsh' | 'onOpenLocal' | 'onOpenFiler'>;

const log = (msg: string) => void invoke('log_message', { msg }).catch(() => {});

export class SessionPanelStore extends CellStore<PanelState> {
  constructor() {
    super({
      expanded: readExpanded(),
      sort: null,
      query: '',
      reorder: null,
      changed: false,
      menu: null,
      hostDialog: null,
      folderDialog: null,
      selectForHost: null,
      confirm: null,
      failure: null,
    });
  }

  // Reads the tree now and again whenever the backend asks; notes changes on disk. Returns the stop.
  attach(onFirstLoad: () => void): () => void {
    const attached = new DisposableStore();
    attached.add(listen('ssh-config-changed', () => this.set({ changed: true })));
    attached.add(listen('ssh-config-reload-requested', () => void this.reload()));
    void this.reload().finally(onFirstLoad);
    return () => attached.dispose();
  }

  async reload(): Promise<void> {
    if (await sessionStore.load()) this.set({ changed: false });
  }

  setOpen(id: string, open: boolean): void {
    const next = new Set(this.state.expanded);
    if (open) next.add(id);
    else next.delete(id);
    storeExpanded(next);
    this.set({ expanded: next });
  }

  setSort(sort: SortChoice): void {
    this.set({ sort });
  }

  setQuery(query: string): void {
    this.set({ query });
  }

  openMenu(item: TreeItem, at: { x: number; y: number }): void {
    this.set({ menu: { item, at } });
  }

  closeMenu(): void {
    this.set({ menu: null });
  }

  // --- the row actions ---------------------------------------------------------------------------

  act(item: TreeItem, action: RowAction, open: PaneOpeners): void {
    this.set({ menu: null });
    const shell = item.type !== 'ssh' && item.type !== 'folder';
    switch (action) {
      case 'terminal':
        if (item.type === 'ssh') open.onOpenSsh(item.name);
        else if (shell) open.onOpenLocal(item.type);
        break;
      case 'files':
        if (item.type === 'ssh') open.onOpenFiler(item.name, 'sftp');
        else if (shell) open.onOpenFiler(item.type, 'local');
        break;
      case 'edit':
        if (item.type === 'ssh') this.set({ hostDialog: { mode: 'edit', host: item, folderFile: this.folderFileOf(item) } });
        break;
      case 'duplicate':
        if (item.type === 'ssh') this.duplicate(item);
        break;
      case 'delete':
        if (item.type === 'ssh') this.set({ confirm: { kind: 'deleteHost', host: item } });
        break;
      case 'addHost':
        if (item.type === 'folder') this.set({ hostDialog: { mode: 'add', folderFile: item.id === REMOTE_ROOT ? null : item.sourceFile } });
        break;
      case 'addFolder':
        if (item.type === 'folder') this.set({ folderDialog: { target: { mode: 'add', parent: item }, forHost: false } });
        break;
      case 'renameFolder':
        if (item.type === 'folder') this.set({ folderDialog: { target: { mode: 'rename', folder: item }, forHost: false } });
        break;
      case 'deleteFolder':
        if (item.type === 'folder') this.set({ confirm: { kind: 'deleteFolder', folder: item, step: 1 } });
        break;
    }
  }

  // The file of the folder a host sits in; null under the remote root.
  private folderFileOf(item: TreeItem): string | null {
    const parent = sessionStore.snapshot().items.find((i) => i.id === item.parentId);
    return parent && parent.type === 'folder' && parent.id !== REMOTE_ROOT ? parent.sourceFile : null;
  }

  private duplicate(host: HostItem): void {
    const hosts = sessionStore.snapshot().items.filter(isHost);
    const names = hosts.map((h) => h.displayName).filter((n): n is string => !!n);
    const { block } = duplicateBlock(host, hosts.map((h) => h.name), names);
    invoke('add_session_host', { input: { raw_block: block, source_file: host.sourceFile, original_host_line: null, original_source_file: null } })
      .then(() => this.reload())
      .catch((e: unknown) => {
        log(`SessionPanel duplicate host error: ${errorText(e)}`);
        this.set({ failure: { key: 'duplicateFailed', reason: errorText(e) } });
      });
  }

  // --- reorder mode ------------------------------------------------------------------------------

  startReorder(): void {
    const { items, rootFile } = sessionStore.snapshot();
    this.set({ sort: null, query: '', menu: null, reorder: { items, error: '', rootFile } });
  }

  moveInReorder(items: readonly TreeItem[]): void {
    const r = this.state.reorder;
    if (r) this.set({ reorder: { ...r, items } });
  }

  stepInReorder(id: string, step: -1 | 1): void {
    const r = this.state.reorder;
    if (r) this.set({ reorder: { ...r, items: stepItem(r.items, id, step, r.rootFile) } });
  }

  cancelReorder(): void {
    this.set({ reorder: null });
  }

  async saveOrder(): Promise<void> {
    const r = this.state.reorder;
    if (!r) return;
    for (const call of changedReorderCalls(sessionStore.snapshot().items, r.items, r.rootFile)) {
      try {
        await invoke('reorder_session_items', { input: call });
      } catch (e) {
        const now = this.state.reorder;
        if (now) this.set({ reorder: { ...now, error: errorText(e) } });
        return;
      }
    }
    sessionStore.replaceItems(r.items);
    this.set({ reorder: null });
    // The blocks moved, so the line of each Host line changed: edits must see the new ones.
    await this.reload();
  }

  // --- the dialogs -------------------------------------------------------------------------------

  // The host dialog's "+" beside its folder selector: a new folder under the one selected there.
  addFolderForHost(file: string | null): void {
    const items = sessionStore.snapshot().items;
    const parent = items.find((i): i is FolderItem => i.type === 'folder' && i.sourceFile === file && i.id !== REMOTE_ROOT);
    this.set({ folderDialog: { target: { mode: 'add', parent: parent ?? (items[0] as FolderItem) }, forHost: true } });
  }

  closeHostDialog(saved: boolean): void {
    this.set({ hostDialog: null, selectForHost: null });
    if (saved) void this.reload();
  }

  cancelFolderDialog(): void {
    this.set({ folderDialog: null });
  }

  folderSaved(file: string | null): void {
    this.set(this.state.folderDialog?.forHost ? { folderDialog: null, selectForHost: file } : { folderDialog: null });
    void this.reload();
  }

  cancelConfirm(): void {
    this.set({ confirm: null });
  }

  // A folder is asked about twice (it and everything under it go); a host once. The tree is read
  // again whether or not the delete succeeded.
  async confirmDelete(): Promise<void> {
    const c = this.state.confirm;
    if (!c) return;
    if (c.kind === 'deleteFolder' && c.step === 1) {
      this.set({ confirm: { ...c, step: 2 } });
      return;
    }
    this.set({ confirm: null });
    try {
      if (c.kind === 'deleteHost') await invoke('delete_session_host', { input: { name: c.host.name, source_file: c.host.sourceFile, position: c.host.order } });
      else await invoke('delete_session_folder', { input: { folder_source_file: c.folder.sourceFile, parent_source_file: c.folder.parentSourceFile } });
    } catch (e) {
      console.error('[SessionPanel] delete failed:', errorText(e));
      this.set({ failure: { key: 'deleteFailed', reason: errorText(e) } });
    }
    await this.reload();
  }

  dismissFailure(): void {
    this.set({ failure: null });
  }
}
