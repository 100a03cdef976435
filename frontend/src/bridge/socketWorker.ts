// Runs in a dedicated worker: owns the WebSocket to the backend so that receiving its messages (the
// browser hands a busy socket's data over in many small pieces) costs the page's main thread nothing;
// the page gets one message per WebSocket message, binary ones handed over without a copy.
import type { FromSocketWorker, ToSocketWorker } from './workerMessages';

const post = (m: FromSocketWorker, transfer: Transferable[] = []) => (self as unknown as Worker).postMessage(m, transfer);

let socket: WebSocket | null = null;

self.onmessage = (ev: MessageEvent<ToSocketWorker>) => {
  const m = ev.data;
  if (m.kind === 'open') {
    const s = new WebSocket(m.url);
    socket = s;
    s.binaryType = 'arraybuffer';
    s.onopen = () => post({ kind: 'open' });
    s.onmessage = (e: MessageEvent<ArrayBuffer | string>) => {
      if (e.data instanceof ArrayBuffer) post({ kind: 'message', data: e.data }, [e.data]);
      else post({ kind: 'message', data: e.data });
    };
    s.onerror = () => post({ kind: 'error' });
    s.onclose = (e) => post({ kind: 'close', code: e.code });
  } else if (m.kind === 'send') {
    socket?.send(m.text);
  } else if (m.kind === 'close') {
    socket?.close();
  }
};
