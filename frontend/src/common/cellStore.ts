// A store whose whole state is one StateCell: readers snapshot it through `get` and `subscribe`
// (useSyncExternalStore), and only the store's own flows change it.
import { StateCell } from './stateCell';

export abstract class CellStore<S extends object> {
  private readonly cell: StateCell<S>;

  constructor(initial: S) {
    this.cell = new StateCell(initial);
  }

  readonly get = (): S => this.cell.get();

  readonly subscribe = (fn: () => void): (() => void) => this.cell.subscribe(fn);

  protected get state(): S {
    return this.cell.get();
  }

  // The fields given take the place of the old ones; readers hear of it only when one differs.
  protected set(patch: Partial<S>): void {
    this.cell.set(patch as [S] extends [object] ? Partial<S> : never);
  }

  protected replace(next: S): void {
    this.cell.replace(next);
  }
}
