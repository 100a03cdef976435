// Listeners of one kind of change. `on` returns the removal; `emit` calls the listeners registered
// when it starts, so one that adds or removes listeners does not change who hears this emission.
// Each listener runs on its own: one that throws is logged and the others still hear the change (a
// keystroke still reaches the pane, output is still drawn and acknowledged).
export class Emitter<A extends unknown[] = []> {
  private readonly listeners = new Set<(...args: A) => void>();

  // An arrow, so it can be handed over on its own (useSyncExternalStore's subscribe).
  readonly on = (fn: (...args: A) => void): (() => void) => {
    this.listeners.add(fn);
    return () => {
      this.listeners.delete(fn);
    };
  };

  emit(...args: A): void {
    for (const fn of [...this.listeners]) {
      try {
        fn(...args);
      } catch (e) {
        console.error('[emitter] listener failed:', String(e));
      }
    }
  }

  get size(): number {
    return this.listeners.size;
  }
}
