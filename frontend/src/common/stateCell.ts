// One value that readers snapshot (useSyncExternalStore, plain listeners). The value is replaced,
// never changed in place, so a reader compares snapshots by identity; listeners run after the new
// value is in place, and not at all when nothing changed.
import { Emitter } from './emitter';

export class StateCell<S> {
  private readonly changed = new Emitter();

  constructor(private state: S) {}

  readonly get = (): S => this.state;

  readonly subscribe = (fn: () => void): (() => void) => this.changed.on(fn);

  replace(next: S): void {
    if (Object.is(next, this.state)) return;
    this.state = next;
    this.changed.emit();
  }

  // For a record (the type allows no other): the fields given take the place of the old ones. A
  // patch whose every field holds the value already there leaves the snapshot as it was.
  set(patch: [S] extends [object] ? Partial<S> : never): void {
    const fields = patch as Partial<S>;
    const keys = Object.keys(fields) as Array<keyof S>;
    if (keys.every((k) => Object.is(this.state[k], fields[k]))) return;
    this.replace({ ...this.state, ...fields });
  }
}
