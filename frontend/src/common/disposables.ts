// What an object with a lifetime collects as it starts things (listeners, observers, patched
// methods), so that one call undoes them all, newest first.
export interface Disposable {
  dispose(): void;
}

export class DisposableStore implements Disposable {
  private readonly items: Array<() => void> = [];
  private disposed = false;

  // Takes a removal function or an object with dispose(). Whatever is added after the store was
  // disposed is undone at once, so nothing outlives its owner.
  add(item: Disposable | (() => void)): void {
    const undo = typeof item === 'function' ? item : () => item.dispose();
    if (this.disposed) undo();
    else this.items.push(undo);
  }

  // Undoes everything once, newest first. One that throws does not keep the others from running;
  // the first error is thrown when all have run.
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    let failure: { error: unknown } | null = null;
    for (const undo of this.items.splice(0).reverse()) {
      try {
        undo();
      } catch (error) {
        failure ??= { error };
      }
    }
    if (failure) throw failure.error;
  }

  get isDisposed(): boolean {
    return this.disposed;
  }
}
