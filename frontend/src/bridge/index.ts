// The page's only way to the backend. Everything else imports invoke/listen from here.
import { BridgeClient, newPageId } from './client';
import { browserEndpoint } from './endpoint';
export { inDesktopWindow } from './endpoint';
import { WorkerSocket } from './workerSocket';
import type { ArgsParam, Bridge, Commands, Events } from './types';

export type { AppInfo, Bridge, Commands, Events, NoArgs, PtyOutput } from './types';
export { BridgeClient } from './client';
export type { SocketLike } from './client';
export { CONNECTION_EVENT, CONNECTION_LOST_ERROR, NO_ENDPOINT_ERROR, PAGE_REPLACED_EVENT } from './client';
export { FakeBridge } from './fake';

let current: Bridge | null = null;

function bridge(): Bridge {
  if (current === null) {
    current = new BridgeClient({
      endpoint: browserEndpoint,
      createSocket: (url) =>
        new WorkerSocket(url, () => new Worker(new URL('./socketWorker.ts', import.meta.url), { type: 'module' }), (u) => new WebSocket(u)),
      page: newPageId(),
    });
  }
  return current;
}

// Replaces the bridge (tests hand in a FakeBridge); null goes back to the real one on next use.
export function setBridge(b: Bridge | null): void {
  current = b;
}

export function invoke<K extends keyof Commands>(cmd: K, ...args: ArgsParam<K>): Promise<Commands[K]['result']> {
  return bridge().invoke(cmd, args[0] ?? {}) as Promise<Commands[K]['result']>;
}

export function listen<K extends keyof Events>(event: K, handler: (payload: Events[K]) => void): () => void {
  return bridge().listen(event, handler as (p: unknown) => void);
}

// The page's terminal has processed `bytes` more of the pane's output (or dropped them).
export function ackOutput(paneId: number, bytes: number): void {
  bridge().ack?.(paneId, bytes);
}

// Events of this name that come before the first listener are all kept for it (see Bridge).
export function keepUntilListened<K extends keyof Events>(event: K): void {
  bridge().keepUntilListened?.(event);
}

// Calls a command by name without its typed entry, for an area that calls a command another area
// declares. The caller checks the shape of the answer.
export function invokeUnchecked(cmd: string, args: object = {}): Promise<unknown> {
  return bridge().invoke(cmd, args);
}

// An error value of a failed call as one line of text: backend errors are strings, SSH errors objects.
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e !== null && typeof e === 'object' && 'message' in e && typeof e.message === 'string') return e.message;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}
