// A socket for tests of the bridge: records what the page sends, and plays the server's part.
import type { SocketLike } from './client';

export class FakeSocket implements SocketLike {
  binaryType = 'blob';
  sent: string[] = [];
  closed = false;
  onopen: ((ev: Event) => void) | null = null;
  onmessage: ((ev: MessageEvent) => void) | null = null;
  onclose: ((ev: CloseEvent) => void) | null = null;
  onerror: ((ev: Event) => void) | null = null;
  constructor(readonly url: string) {}
  send(data: string) {
    this.sent.push(data);
  }
  close() {
    this.closed = true;
  }
  // What the server would do.
  open() {
    this.onopen?.({} as Event);
  }
  text(msg: unknown) {
    this.onmessage?.({ data: JSON.stringify(msg) } as MessageEvent);
  }
  binary(bytes: number[]) {
    this.onmessage?.({ data: new Uint8Array(bytes).buffer } as MessageEvent);
  }
  drop() {
    this.onclose?.({} as CloseEvent);
  }
  sentJson() {
    return this.sent.map((s) => JSON.parse(s) as Record<string, unknown>);
  }
}
