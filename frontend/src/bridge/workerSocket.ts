// The bridge's WebSocket, run in a worker (socketWorker.ts). A browser hands a busy socket's data to
// the thread that owns it in many small pieces, each a task of its own: on the page's main thread,
// where xterm parses and draws, receiving a flood cost about as much as parsing it. In a worker the
// main thread gets one message per WebSocket message instead, binary ones handed over without a copy.
// Where no worker can run the socket (none can be started, or its script does not load), the socket
// is opened on the main thread as before, before anything was sent.
import type { SocketLike } from './client';
import type { FromSocketWorker, ToSocketWorker } from './workerMessages';

export class WorkerSocket implements SocketLike {
  onopen: ((ev: Event) => void) | null = null;
  onmessage: ((ev: MessageEvent) => void) | null = null;
  onclose: ((ev: CloseEvent) => void) | null = null;
  onerror: ((ev: Event) => void) | null = null;
  private worker: Worker | null = null;
  private direct: SocketLike | null = null;
  private opened = false;
  private closing = false;
  // The worker's socket always hands over ArrayBuffers, which is what the bridge asks for.
  private binary = 'arraybuffer';

  constructor(
    private readonly url: string,
    createWorker: () => Worker,
    private readonly createDirect: (url: string) => SocketLike,
  ) {
    let worker: Worker;
    try {
      worker = createWorker();
    } catch {
      this.openDirect();
      return;
    }
    this.worker = worker;
    worker.onmessage = (ev: MessageEvent<FromSocketWorker>) => this.fromWorker(ev.data);
    worker.onerror = (ev) => {
      ev.preventDefault?.();
      // The worker's script never ran (nothing is open yet): the main thread takes over. Later, the
      // socket is as good as lost.
      if (!this.opened) {
        this.stopWorker();
        if (!this.closing) this.openDirect();
      } else {
        this.lost(1006);
      }
    };
    this.post({ kind: 'open', url });
  }

  get binaryType(): string {
    return this.binary;
  }

  set binaryType(type: string) {
    this.binary = type;
    if (this.direct) this.direct.binaryType = type;
  }

  send(text: string): void {
    if (this.direct) this.direct.send(text);
    else this.post({ kind: 'send', text });
  }

  close(): void {
    this.closing = true;
    if (this.direct) this.direct.close();
    else this.post({ kind: 'close' });
  }

  private post(m: ToSocketWorker): void {
    this.worker?.postMessage(m);
  }

  private stopWorker(): void {
    this.worker?.terminate();
    this.worker = null;
  }

  private lost(code: number): void {
    this.stopWorker();
    this.onclose?.(new CloseEvent('close', { code }));
  }

  private fromWorker(m: FromSocketWorker): void {
    switch (m.kind) {
      case 'open':
        this.opened = true;
        this.onopen?.(new Event('open'));
        break;
      case 'message':
        this.onmessage?.(new MessageEvent('message', { data: m.data }));
        break;
      case 'error':
        this.onerror?.(new Event('error'));
        break;
      case 'close':
        this.lost(m.code);
        break;
    }
  }

  private openDirect(): void {
    const s = this.createDirect(this.url);
    this.direct = s;
    s.binaryType = this.binary;
    s.onopen = (ev) => this.onopen?.(ev);
    s.onmessage = (ev) => this.onmessage?.(ev);
    s.onclose = (ev) => this.onclose?.(ev);
    s.onerror = (ev) => this.onerror?.(ev);
  }
}
