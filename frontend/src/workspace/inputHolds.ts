// Input to a pane can be held back while something else writes to it first: the backend types a
// chosen saved password on its own, and an Enter pressed at once must not overtake it (the prompt
// would get an empty answer and the password would land at the shell).
export class InputHolds {
  private readonly holds = new Map<number, Promise<void>>();

  // Runs `write` now, or once every hold on `paneId` has settled; held writes keep their order.
  send(paneId: number, write: () => void): void {
    const hold = this.holds.get(paneId);
    if (hold) void hold.then(write);
    else write();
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
