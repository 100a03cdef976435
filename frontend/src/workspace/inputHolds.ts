// Input to a pane can be held back while something else writes to it first: the backend types a
// chosen saved password on its own, and an Enter pressed at once must not overtake it (the prompt
// would get an empty answer and the password would land at the shell); a paste sent in pieces must
// not have keys typed meanwhile between its pieces.
export class InputHolds {
  private readonly holds = new Map<number, Promise<void>>();

  // Runs `write` now, or once every hold on `paneId` has settled; held writes keep their order.
  send(paneId: number, write: () => void): void {
    const hold = this.holds.get(paneId);
    if (hold) void hold.then(write);
    else write();
  }

  // Runs `unit` once every hold on `paneId` has settled, and holds later input until the promise it
  // returns has settled too: what it writes (a paste in pieces) goes in whole, with no key between.
  sendUnit(paneId: number, unit: () => Promise<unknown>): Promise<void> {
    const before = this.holds.get(paneId);
    const done = before ? before.then(unit) : new Promise((resolve) => resolve(unit()));
    return this.holdUntil(paneId, done).then(
      () => {},
      () => {},
    );
  }

  // Holds input to `paneId` until `done` settles (and any earlier hold); answers `done` itself.
  holdUntil<T>(paneId: number, done: Promise<T>): Promise<T> {
    const hold: Promise<void> = Promise.allSettled([this.holds.get(paneId), done]).then(() => {
      if (this.holds.get(paneId) === hold) this.holds.delete(paneId);
    });
    this.holds.set(paneId, hold);
    return done;
  }
}
