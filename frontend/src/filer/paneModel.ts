// The state and the flows of one file pane, outside React so that they can be tested against the
// fake bridge: start-up, listings, the tree, sorting, column widths, selection, navigation and the
// error texts. The component reads `snapshot()` through useSyncExternalStore.
import { errorText, invoke } from '../bridge';
import { StateCell } from '../common';
import type { AppSettings } from '../settings';
import type { PaneStatus } from '../workspace';
import { filerPathSeparator, parentDirectory, pathOfTrail, targetDirectory, trailOf } from './paths';
import { arrowSelect, clickSelect, contextSelect, type Modifiers, type Selection } from './selection';
import { nodesFromEntries, replaceNode, visibleRows, type VisibleRow } from './tree';
import { COLUMN_COUNT, DEFAULT_COLUMN_WIDTHS, MIN_COLUMN_WIDTH, type FilerPaneType, type FilerTarget, type FilerTreeNode } from './types';

export interface FilerPaneProps {
  paneId: number;
  paneType: FilerPaneType;
  shellType?: string;
  host?: string | null;
  initialPath?: string;
  onPaneStatusChange?: (paneId: number, status: PaneStatus) => void;
  // Told of the settings record the pane saved with new column widths.
  onSettingsSaved?: (settings: AppSettings) => void;
}

// What the list shows instead of rows: a text, or the request to log in once (translated on show) when
// a failed log-in said nothing of its own.
export type ListError = { text: string } | { sshRequired: true };

export interface FilerPaneState {
  // The directory the pane is in: the one the tree was listed from, or the one being loaded.
  currentPath: string;
  // The path bar's text; it becomes the current path only when it is loaded (Enter, "→", "⟳").
  pathDraft: string;
  // The directory the tree's nodes belong to.
  treeBase: string;
  tree: FilerTreeNode[];
  rows: VisibleRow[];
  selected: FilerTreeNode[];
  anchor: FilerTreeNode | null;
  restore: string[];
  loading: boolean;
  listError: ListError | null;
  errorDialog: string | null;
  sortColumn: number;
  ascending: boolean;
  widths: number[];
  hostAddress: string | null;
  // Counts the times the list should take the keyboard focus (after a restored selection).
  focusRequests: number;
}

export class FilerPaneModel {
  private props: FilerPaneProps;
  private readonly cell: StateCell<FilerPaneState>;
  private listingSeq = 0;
  private initSeq = 0;

  constructor(props: FilerPaneProps) {
    this.props = props;
    // Until the route reports it, a remote pane is at the login directory by its shorthand, never at a
    // guessed path.
    const start = props.initialPath ?? '~';
    this.cell = new StateCell<FilerPaneState>({
      currentPath: start,
      pathDraft: start,
      treeBase: start,
      tree: [],
      rows: [],
      selected: [],
      anchor: null,
      restore: [],
      loading: false,
      listError: null,
      errorDialog: null,
      sortColumn: 0,
      ascending: true,
      widths: [...DEFAULT_COLUMN_WIDTHS],
      hostAddress: null,
      focusRequests: 0,
    });
  }

  readonly subscribe = (fn: () => void): (() => void) => this.cell.subscribe(fn);

  readonly snapshot = (): FilerPaneState => this.cell.get();

  private get state(): FilerPaneState {
    return this.cell.get();
  }

  setProps(props: FilerPaneProps): void {
    this.props = props;
  }

  get paneId(): number {
    return this.props.paneId;
  }
  get paneType(): FilerPaneType {
    return this.props.paneType;
  }
  get shellType(): string {
    return this.props.shellType ?? '';
  }
  get host(): string | null {
    return this.props.host ? this.props.host : null;
  }
  get separator(): string {
    return filerPathSeparator(this.props.paneType, this.props.shellType);
  }

  target(): FilerTarget {
    return {
      paneId: this.props.paneType === 'SftpFiler' ? this.props.paneId : null,
      paneType: this.props.paneType,
      shellType: this.props.shellType ?? '',
      host: this.host,
    };
  }

  private set(patch: Partial<FilerPaneState>): void {
    let next = { ...this.state, ...patch };
    if (patch.tree !== undefined || patch.treeBase !== undefined) {
      next.rows = visibleRows(next.treeBase, next.tree, this.separator);
      next = this.restoreSelection(next);
    }
    this.cell.replace(next);
  }

  private status(s: PaneStatus): void {
    this.props.onPaneStatusChange?.(this.props.paneId, s);
  }

  // After the tree changed: the remembered paths that are still visible become the selection.
  private restoreSelection(s: FilerPaneState): FilerPaneState {
    if (s.restore.length === 0) return s;
    const byPath = new Map(s.rows.map((r) => [r.path, r.node]));
    const found = s.restore.map((p) => byPath.get(p)).filter((n): n is FilerTreeNode => n !== undefined);
    if (found.length === 0) return s;
    return { ...s, selected: found, anchor: found[0], focusRequests: s.focusRequests + 1 };
  }

  // ---- paths

  nodePath(node: FilerTreeNode): string {
    const trail = trailOf(this.state.tree, node);
    return trail ? pathOfTrail(this.state.treeBase, trail, this.separator) : this.state.currentPath;
  }

  selectedPaths(): string[] {
    return this.state.selected.map((n) => this.nodePath(n));
  }

  targetDirectory(): string | null {
    const sel = this.state.selected.map((n) => ({ path: this.nodePath(n), isDir: n.entry.is_dir }));
    return targetDirectory(this.state.currentPath, sel, this.separator);
  }

  // ---- start-up and listings

  async initializePath(): Promise<void> {
    // A later start-up (the pane's type, shell or host changed) takes over from this one.
    const run = ++this.initSeq;
    const start = this.props.initialPath ?? '~';
    // The address probe may take as long as a log-in to the host: the pane says it is loading from the
    // start, not an empty list under a spinner.
    this.set({ loading: true, listError: null });
    let address: string | null = null;
    try {
      address = await invoke('get_host_mac_address', { paneType: this.props.paneType, shellType: this.props.shellType ?? '', host: this.host });
    } catch {
      address = null;
    }
    if (run !== this.initSeq) return;
    this.set({ hostAddress: address });
    if (this.props.paneType === 'SftpFiler' && this.host) {
      try {
        await invoke('verify_ssh_host_connection', { host: this.host });
      } catch (e) {
        if (run !== this.initSeq) return;
        const why = errorText(e).trim();
        console.error('[initializePath] SSH connection failed:', why);
        // The backend says why (a refused log-in with what to do, an option the built-in client does
        // not support); the fixed request to log in once stands only for a failure without words.
        this.set({ listError: why ? { text: why } : { sshRequired: true }, loading: false });
        this.status('Error');
        return;
      }
      if (run !== this.initSeq) return;
    }
    await this.navigate(start);
    if (run === this.initSeq) await this.loadColumnWidths();
  }

  private async loadColumnWidths(): Promise<void> {
    try {
      const settings = await invoke('load_settings');
      const w = settings.filer_column_widths;
      if (Array.isArray(w) && w.length === COLUMN_COUNT && w.every((x) => typeof x === 'number' && Number.isFinite(x))) this.set({ widths: [...w] });
    } catch (e) {
      console.error('Failed to load column widths:', errorText(e));
    }
  }

  // Makes `path` the current directory and lists it.
  async navigate(path: string): Promise<void> {
    this.set({ currentPath: path, pathDraft: path, selected: [], anchor: null });
    await this.loadDirectory(path);
  }

  // Lists `path` and shows it. An answer that a newer listing overtook is dropped, so the pane shows
  // the directory the user went to last.
  async loadDirectory(path: string): Promise<void> {
    const seq = ++this.listingSeq;
    this.set({ loading: true, listError: null });
    const hostPart = this.host ? `, host: ${this.host}` : '';
    console.log(`[FilerPane ${this.props.paneId}] Starting to load directory: ${path} (type: ${this.props.paneType}, shell: ${this.props.shellType ?? ''}${hostPart})`);
    const started = performance.now();
    try {
      const listing = await invoke('filer_list_dir', { ...this.target(), path });
      if (seq !== this.listingSeq) return;
      console.log(`[FilerPane ${this.props.paneId}] Directory load completed in ${((performance.now() - started) / 1000).toFixed(2)}s`);
      if (listing.error) console.error(`[FilerPane ${this.props.paneId}] Directory listing error: ${listing.error}`);
      const { sortColumn, ascending } = this.state;
      this.set({
        currentPath: listing.path,
        pathDraft: listing.path,
        treeBase: listing.path,
        selected: [],
        anchor: null,
        tree: nodesFromEntries(listing.entries, sortColumn, ascending),
        listError: listing.error ? { text: listing.error } : null,
        loading: false,
      });
      this.status('Connected');
    } catch (e) {
      if (seq !== this.listingSeq) return;
      console.error('[loadDirectory] Error:', errorText(e));
      this.set({ listError: { text: errorText(e) }, loading: false });
      this.status('Error');
    }
  }

  reload(): Promise<void> {
    return this.loadDirectory(this.state.currentPath);
  }

  setPathDraft(text: string): void {
    this.set({ pathDraft: text });
  }

  // Enter in the path bar, "→" and "⟳": the typed text, unchanged.
  submitPath(): Promise<void> {
    return this.navigate(this.state.pathDraft);
  }

  goParent(): Promise<void> {
    const next = parentDirectory(this.state.currentPath, this.props.paneType);
    this.set({ selected: [], anchor: null });
    if (next === this.state.currentPath) return Promise.resolve();
    return this.navigate(next);
  }

  // Lists a folder of the tree and opens it. A listing that fails, or says why and lists nothing,
  // leaves the folder closed (a later expand tries again) with the reason on its row, never open and
  // seemingly empty; one that lists what it could opens with the reason on its row as well.
  private async openFolder(node: FilerTreeNode): Promise<void> {
    let error: string;
    try {
      const listing = await invoke('filer_list_dir', { ...this.target(), path: this.nodePath(node) });
      if (!listing.error || listing.entries.length > 0) {
        const { sortColumn, ascending } = this.state;
        const children = nodesFromEntries(listing.entries, sortColumn, ascending);
        this.replace(node, { ...node, children, loaded: true, expanded: true, error: listing.error ?? undefined });
        return;
      }
      error = listing.error;
    } catch (e) {
      error = errorText(e);
    }
    console.error('Failed to load subdirectory:', error);
    this.replace(node, { ...node, expanded: false, error });
  }

  // Puts `next` in the place of `node`; nothing when a newer listing already replaced the tree.
  replace(node: FilerTreeNode, next: FilerTreeNode): void {
    const tree = replaceNode(this.state.tree, node, next);
    if (tree === this.state.tree) return;
    const swap = (n: FilerTreeNode) => (n === node ? next : n);
    this.set({ tree, selected: this.state.selected.map(swap), anchor: this.state.anchor === node ? next : this.state.anchor });
  }

  // A flow's new tree (after a delete or a new entry): the selection is emptied and not restored.
  setTree(tree: FilerTreeNode[]): void {
    this.set({ tree, selected: [], anchor: null, restore: [] });
  }

  // The chevron: closes an open folder, opens a closed one (listing it first when it was not).
  async toggleExpand(node: FilerTreeNode): Promise<void> {
    if (node.expanded) this.collapse(node);
    else await this.expand(node);
  }

  // ArrowRight on a collapsed folder.
  async expandByKey(node: FilerTreeNode): Promise<void> {
    if (node.entry.is_dir && !node.expanded) await this.expand(node);
  }

  private async expand(node: FilerTreeNode): Promise<void> {
    if (node.loaded) this.replace(node, { ...node, expanded: true });
    else await this.openFolder(node);
  }

  collapse(node: FilerTreeNode): void {
    if (node.expanded) this.replace(node, { ...node, expanded: false });
  }

  // ---- sorting and columns

  sortBy(column: number): void {
    const ascending = column === this.state.sortColumn ? !this.state.ascending : true;
    const entries = this.state.tree.map((n) => n.entry);
    this.set({ sortColumn: column, ascending, tree: nodesFromEntries(entries, column, ascending), selected: [], anchor: null });
  }

  resizeColumn(column: number, width: number): void {
    const widths = [...this.state.widths];
    widths[column] = Math.max(MIN_COLUMN_WIDTH, Math.round(width));
    this.set({ widths });
  }

  async saveColumnWidths(): Promise<void> {
    try {
      const settings = await invoke('load_settings');
      const next = { ...settings, filer_column_widths: [...this.state.widths] };
      await invoke('save_settings', { settings: next });
      this.props.onSettingsSaved?.(next);
    } catch (e) {
      console.error('Failed to save column widths:', errorText(e));
    }
  }

  // ---- selection

  private select(sel: Selection, remember: boolean): void {
    const patch: Partial<FilerPaneState> = { selected: sel.selected, anchor: sel.anchor };
    if (remember) patch.restore = sel.selected.map((n) => this.nodePath(n));
    this.set(patch);
  }

  private current(): Selection {
    return { selected: this.state.selected, anchor: this.state.anchor };
  }

  private visibleNodes(): FilerTreeNode[] {
    return this.state.rows.map((r) => r.node);
  }

  click(node: FilerTreeNode, mods: Modifiers): void {
    this.select(clickSelect(this.visibleNodes(), this.current(), node, mods), true);
  }

  contextClick(node: FilerTreeNode): void {
    this.select(contextSelect(this.current(), node), true);
  }

  clearSelection(): void {
    this.select({ selected: [], anchor: null }, false);
  }

  arrow(down: boolean, mods: Modifiers): void {
    this.select(arrowSelect(this.visibleNodes(), this.current(), down, mods), true);
  }

  // ---- the error dialog

  showError(text: string): void {
    this.set({ errorDialog: text });
  }

  closeError(): void {
    this.set({ errorDialog: null });
  }
}
