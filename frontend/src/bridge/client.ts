import type { Bridge } from './types';
import type { Endpoint } from './endpoint';
import { decodeBinaryFrame } from './frames';

// The part of a WebSocket the client uses, so tests can hand in an in-memory socket.
export interface SocketLike {
  binaryType: string;
  send(data: string): void;
  close(): void;
  onopen: ((ev: Event) => void) | null;
  onmessage: ((ev: MessageEvent) => void) | null;
  onclose: ((ev: CloseEvent) => void) | null;
  onerror: ((ev: Event) => void) | null;
}

export interface ClientOptions {
  endpoint: () => Endpoint | null;
  createSocket: (url: string) => SocketLike;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  // This page load's id, said in every hello: the backend tells a reconnection of this page from a
  // new page (a reload, a second tab), which takes the panes over.
  page?: string;
}

// Sent by the backend when a newer page took over: this page stops for good.
export const PAGE_REPLACED_EVENT = 'page-replaced';
// Emitted by the client itself when a connection that was ready is lost, and when one is ready again.
export const CONNECTION_EVENT = 'bridge-connection';

// A fresh id for a page load.
export function newPageId(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

type Pending = { resolve: (v: unknown) => void; reject: (e: unknown) => void };

export const NO_ENDPOINT_ERROR = 'bridge: no port and token for the backend';
export const CONNECTION_LOST_ERROR = 'bridge: the connection to the backend was lost';
// Events that arrive before anyone listens to them are held for the first listener, up to this many
// (besides the kept ones of keepUntilListened).
export const MAX_HELD_EVENTS = 4096;
const FIRST_RETRY_MS = 200;
const MAX_RETRY_MS = 5000;

// One WebSocket to the backend. Calls made before the backend answered the hello are queued and sent
// once it is ready. A dropped connection is re-opened with a growing pause; calls that were already
// sent on it are rejected, since nobody can tell whether they ran. A page that was replaced by a
// newer one is closed for good.
export class BridgeClient implements Bridge {
  private socket: SocketLike | null = null;
  private ready = false;
  private closed = false;
  // The token the open socket said hello with, and the one of the last connection that was ready:
  // each run of the program has its own, so a different one means a different run. While a token was
  // ready once and no connection is ready now, a ready connection was lost.
  private helloToken: string | null = null;
  private readyToken: string | null = null;
  private nextId = 1;
  private retryMs = FIRST_RETRY_MS;
  private retryTimer: unknown = null;
  private readonly queue: Array<{ id: number; text: string }> = [];
  private readonly inFlight = new Map<number, Pending>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  // Events nobody listened to yet, oldest first: a page that takes panes over is sent their output
  // right after the hello, possibly before the workspace has registered for it.
  private readonly held: Array<{ event: string; payload: unknown }> = [];
  // Event names whose held events are all kept: a listener is on its way (keepUntilListened).
  private readonly kept = new Set<string>();
  private heldLoose = 0;  // held events not kept, which the cap counts
  private readonly setTimer: (fn: () => void, ms: number) => unknown;
  private readonly clearTimer: (handle: unknown) => void;

  constructor(private readonly options: ClientOptions) {
    this.setTimer = options.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = options.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  }

  invoke(cmd: string, args: unknown): Promise<unknown> {
    if (this.closed) return Promise.reject(CONNECTION_LOST_ERROR);
    if (this.options.endpoint() === null) return Promise.reject(NO_ENDPOINT_ERROR);
    const id = this.nextId++;
    const text = JSON.stringify({ id, cmd, args: args ?? {} });
    return new Promise((resolve, reject) => {
      this.inFlight.set(id, { resolve, reject });
      if (this.ready && this.socket) this.socket.send(text);
      else {
        this.queue.push({ id, text });
        this.connect();
      }
    });
  }

  listen(event: string, handler: (payload: unknown) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    // Wrap so the same function registered twice gets two independent registrations.
    const entry = (p: unknown) => handler(p);
    set.add(entry);
    this.kept.delete(event);
    if (set.size === 1 && this.held.some((h) => h.event === event)) {
      const mine = this.held.filter((h) => h.event === event);
      const rest = this.held.filter((h) => h.event !== event);
      this.held.length = 0;
      for (const h of rest) this.held.push(h);
      this.countLoose();
      for (const h of mine) this.emit(h.event, h.payload);
    }
    this.connect();
    return () => {
      set.delete(entry);
    };
  }

  // A page that opens the connection before its areas listen (the start-up reads go out from the
  // first bundle) keeps, say, the output a page that takes panes over is sent right after its hello:
  // many small frames of it may come before the workspace listens.
  keepUntilListened(event: string): void {
    this.kept.add(event);
    this.countLoose();
  }

  private countLoose(): void {
    this.heldLoose = this.held.filter((h) => !this.kept.has(h.event)).length;
  }

  // Reports processed output of a pane. Not queued: a new connection starts with nothing outstanding.
  ack(paneId: number, bytes: number): void {
    if (!this.ready || !this.socket || bytes <= 0) return;
    this.socket.send(JSON.stringify({ type: 'ack', pane: paneId, bytes }));
  }

  // Ends the client for good (tests, page unload).
  close(): void {
    this.closed = true;
    if (this.retryTimer !== null) this.clearTimer(this.retryTimer);
    this.retryTimer = null;
    const s = this.socket;
    this.socket = null;
    s?.close();
    this.failInFlight();
  }

  // Opens the socket when none is open or being opened.
  connect(): void {
    if (this.closed || this.socket || this.retryTimer !== null) return;
    const endpoint = this.options.endpoint();
    if (endpoint === null) return;
    let socket: SocketLike;
    try {
      socket = this.options.createSocket(`ws://127.0.0.1:${endpoint.port}/bridge`);
    } catch {
      this.scheduleRetry();
      return;
    }
    this.socket = socket;
    this.ready = false;
    this.helloToken = endpoint.token;
    socket.binaryType = 'arraybuffer';
    const hello = this.options.page ? { type: 'hello', token: endpoint.token, page: this.options.page } : { type: 'hello', token: endpoint.token };
    socket.onopen = () => socket.send(JSON.stringify(hello));
    socket.onmessage = (ev) => {
      if (this.socket === socket) this.receive(ev.data);
    };
    socket.onclose = () => {
      if (this.socket === socket) this.dropped();
    };
    socket.onerror = () => {
      /* a close event follows */
    };
  }

  private receive(data: unknown): void {
    if (data instanceof ArrayBuffer) {
      const frame = decodeBinaryFrame(data);
      if (frame) this.emit(frame.event, frame.payload);
      return;
    }
    if (typeof data !== 'string') return;
    let msg: Record<string, unknown>;
    try {
      msg = JSON.parse(data) as Record<string, unknown>;
    } catch {
      return;
    }
    if (msg === null || typeof msg !== 'object') return;
    if (msg.type === 'ready') {
      const wasLost = !this.ready && this.readyToken !== null;
      this.ready = true;
      this.retryMs = FIRST_RETRY_MS;
      const newRun = this.readyToken !== null && this.helloToken !== this.readyToken;
      this.readyToken = this.helloToken;
      if (newRun) {
        // What this page asked while the old run was gone was meant for that run: its pane ids,
        // its keystrokes. None of it goes to a run that never had those panes.
        for (const q of this.queue.splice(0)) {
          this.inFlight.get(q.id)?.reject(CONNECTION_LOST_ERROR);
          this.inFlight.delete(q.id);
        }
      }
      if (wasLost) this.emit(CONNECTION_EVENT, { connected: true, newRun });
      for (const q of this.queue.splice(0)) this.socket?.send(q.text);
      return;
    }
    if (typeof msg.id === 'number') {
      const pending = this.inFlight.get(msg.id);
      if (!pending) return;
      this.inFlight.delete(msg.id);
      if ('err' in msg) pending.reject(msg.err);
      else pending.resolve(msg.ok ?? null);
      return;
    }
    if (typeof msg.event === 'string') this.emit(msg.event, msg.payload ?? null);
  }

  private emit(event: string, payload: unknown): void {
    // Nothing more is sent, and the lost connection is not re-opened: that would take the panes back.
    if (event === PAGE_REPLACED_EVENT) this.close();
    const set = this.listeners.get(event);
    if (!set || set.size === 0) {
      this.held.push({ event, payload });
      if (this.kept.has(event)) return;
      if (++this.heldLoose > MAX_HELD_EVENTS) {
        this.held.splice(this.held.findIndex((h) => !this.kept.has(h.event)), 1);
        this.heldLoose--;
      }
      return;
    }
    for (const fn of [...set]) {
      try {
        fn(payload);
      } catch (e) {
        console.error(`[bridge] listener of ${event} failed:`, String(e));
      }
    }
  }

  private dropped(): void {
    const wasReady = this.ready;
    this.socket = null;
    this.ready = false;
    // Calls still queued were never sent: they go out on the next connection. Sent ones are lost.
    const queuedIds = new Set(this.queue.map((q) => q.id));
    for (const [id, p] of [...this.inFlight]) {
      if (queuedIds.has(id)) continue;
      this.inFlight.delete(id);
      p.reject(CONNECTION_LOST_ERROR);
    }
    this.scheduleRetry();
    if (wasReady) this.emit(CONNECTION_EVENT, { connected: false });
  }

  private scheduleRetry(): void {
    if (this.closed || this.retryTimer !== null) return;
    const wait = this.retryMs;
    this.retryMs = Math.min(this.retryMs * 2, MAX_RETRY_MS);
    this.retryTimer = this.setTimer(() => {
      this.retryTimer = null;
      this.connect();
    }, wait);
  }

  private failInFlight(): void {
    for (const p of this.inFlight.values()) p.reject(CONNECTION_LOST_ERROR);
    this.inFlight.clear();
    this.queue.length = 0;
  }
}
