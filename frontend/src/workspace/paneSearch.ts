// The search of each terminal pane: the bar's state in the workspace state, the finding in the view.
import type { StateCell } from '../common';
import { CLOSED_SEARCH, withEntry, type SearchState, type WorkspaceState } from './store';
import type { TerminalView } from './terminalView';

export class PaneSearch {
  constructor(
    private readonly cell: StateCell<WorkspaceState>,
    private readonly views: ReadonlyMap<number, TerminalView>,
  ) {}

  private get s(): WorkspaceState {
    return this.cell.get();
  }

  of(id: number): SearchState {
    return this.s.search.get(id) ?? CLOSED_SEARCH;
  }

  private set(id: number, next: SearchState): void {
    this.cell.set({ search: withEntry(this.s.search, id, next) });
  }

  setResult(id: number, r: { resultIndex: number; resultCount: number }): void {
    const cur = this.of(id);
    if (cur.result && cur.result.resultIndex === r.resultIndex && cur.result.resultCount === r.resultCount) return;
    this.set(id, { ...cur, result: { resultIndex: r.resultIndex, resultCount: r.resultCount } });
  }

  open(id: number, query = ''): void {
    this.set(id, { ...this.of(id), open: true, query });
  }

  change(id: number, query: string): void {
    const cur = this.of(id);
    this.set(id, { ...cur, query, ...(query === '' ? { result: null } : {}) });
    const view = this.views.get(id);
    if (!view) return;
    if (query === '') view.clearSearch();
    else view.find(query, cur, false, true);
  }

  findNext(id: number, backwards: boolean): void {
    const cur = this.of(id);
    if (cur.query !== '') this.views.get(id)?.find(cur.query, cur, backwards);
  }

  toggle(id: number, which: 'caseSensitive' | 'regex'): void {
    const cur = this.of(id);
    const next = { ...cur, [which]: !cur[which] };
    this.set(id, next);
    const view = this.views.get(id);
    if (view && next.query !== '') {
      view.clearSearch();
      view.find(next.query, next, false);
    }
  }

  close(id: number): void {
    const cur = this.of(id);
    this.set(id, { ...cur, open: false, query: '', result: null });
    this.views.get(id)?.clearSearch();
  }
}
