import type { Bridge, Commands, Events } from './types';

type Handler<K extends keyof Commands> = (args: Commands[K]['args']) => Commands[K]['result'] | Promise<Commands[K]['result']>;

// An in-memory bridge for unit tests: records every call, answers from the handlers it was given
// (other commands fail as the backend's unbuilt ones do), and pushes events on demand.
export class FakeBridge implements Bridge {
  readonly calls: Array<{ cmd: string; args: unknown }> = [];
  private readonly handlers = new Map<string, (args: unknown) => unknown>();
  private readonly listeners = new Map<string, Set<(p: unknown) => void>>();

  handle<K extends keyof Commands>(cmd: K, fn: Handler<K>): this {
    this.handlers.set(cmd, fn as (args: unknown) => unknown);
    return this;
  }

  invoke(cmd: string, args: unknown): Promise<unknown> {
    this.calls.push({ cmd, args });
    const fn = this.handlers.get(cmd);
    if (!fn) return Promise.reject(`not available yet: ${cmd}`);
    try {
      return Promise.resolve(fn(args));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  listen(event: string, handler: (payload: unknown) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    const entry = (p: unknown) => handler(p);
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  }

  emit<K extends keyof Events>(event: K, payload: Events[K]): void {
    for (const fn of [...(this.listeners.get(event) ?? [])]) fn(payload);
  }

  listenerCount(event: keyof Events): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  callsOf(cmd: keyof Commands): unknown[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }
}
