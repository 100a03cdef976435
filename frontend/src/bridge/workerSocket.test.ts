// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { FakeSocket } from './fakeSocket';
import type { FromSocketWorker, ToSocketWorker } from './workerMessages';
import { WorkerSocket } from './workerSocket';

// A worker that records what the page posts and answers when the test says so.
class FakeWorker {
  posted: ToSocketWorker[] = [];
  terminated = false;
  onmessage: ((ev: MessageEvent<FromSocketWorker>) => void) | null = null;
  onerror: ((ev: ErrorEvent) => void) | null = null;
  postMessage(m: ToSocketWorker) {
    this.posted.push(m);
  }
  terminate() {
    this.terminated = true;
  }
  says(m: FromSocketWorker) {
    this.onmessage?.(new MessageEvent('message', { data: m }));
  }
  fails() {
    this.onerror?.(new ErrorEvent('error'));
  }
}

const URL_ = 'ws://127.0.0.1:4000/bridge';

function setup(createWorker?: () => FakeWorker) {
  const worker = new FakeWorker();
  const direct: FakeSocket[] = [];
  const events: unknown[] = [];
  const s = new WorkerSocket(
    URL_,
    (createWorker ?? (() => worker)) as unknown as () => Worker,
    (url) => {
      const d = new FakeSocket(url);
      direct.push(d);
      return d;
    },
  );
  s.binaryType = 'arraybuffer';
  s.onopen = () => events.push('open');
  s.onmessage = (ev) => events.push(ev.data);
  s.onclose = () => events.push('close');
  s.onerror = () => events.push('error');
  return { s, worker, direct, events };
}

describe('WorkerSocket', () => {
  it('opens the socket in the worker and relays both ways, binary messages as they came', () => {
    const t = setup();
    expect(t.worker.posted).toEqual([{ kind: 'open', url: URL_ }]);
    t.worker.says({ kind: 'open' });
    t.s.send('{"type":"hello"}');
    const frame = new Uint8Array([1, 2, 0, 104, 105]).buffer;
    t.worker.says({ kind: 'message', data: frame });
    t.worker.says({ kind: 'message', data: '{"type":"ready"}' });
    t.worker.says({ kind: 'error' });
    t.worker.says({ kind: 'close', code: 1006 });
    expect(t.worker.posted.slice(1)).toEqual([{ kind: 'send', text: '{"type":"hello"}' }]);
    expect(t.events).toEqual(['open', frame, '{"type":"ready"}', 'error', 'close']);
    expect(t.worker.terminated).toBe(true);
    expect(t.direct).toEqual([]);
  });

  it('asks the worker to close the socket', () => {
    const t = setup();
    t.worker.says({ kind: 'open' });
    t.s.close();
    expect(t.worker.posted.at(-1)).toEqual({ kind: 'close' });
  });

  it.each([
    ['no worker can be started', 'throws'],
    ["the worker's script does not load", 'fails'],
  ])('opens the socket on the main thread when %s', (_name, how) => {
    const worker = new FakeWorker();
    const t = setup(() => {
      if (how === 'throws') throw new DOMException('blocked', 'SecurityError');
      return worker;
    });
    if (how === 'fails') worker.fails();
    expect(worker.terminated).toBe(how === 'fails');
    expect(t.direct.map((d) => [d.url, d.binaryType])).toEqual([[URL_, 'arraybuffer']]);
    const d = t.direct[0];
    d.onopen?.(new Event('open'));
    t.s.send('hello');
    d.onmessage?.(new MessageEvent('message', { data: 'ready' }));
    t.s.close();
    d.onclose?.(new CloseEvent('close'));
    expect(d.sent).toEqual(['hello']);
    expect(d.closed).toBe(true);
    expect(t.events).toEqual(['open', 'ready', 'close']);
  });

  it('reports a worker that fails after the socket opened as a lost connection, and opens nothing else', () => {
    const t = setup();
    t.worker.says({ kind: 'open' });
    t.worker.fails();
    expect(t.events).toEqual(['open', 'close']);
    expect(t.worker.terminated).toBe(true);
    expect(t.direct).toEqual([]);
  });

  it('opens nothing on the main thread for a socket closed before its worker failed', () => {
    const t = setup();
    t.s.close();
    t.worker.fails();
    expect(t.direct).toEqual([]);
  });
});
