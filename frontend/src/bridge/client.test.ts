import { describe, expect, it } from 'vitest';
import { BridgeClient, CONNECTION_EVENT, CONNECTION_LOST_ERROR, NO_ENDPOINT_ERROR } from './client';
import { FakeSocket } from './fakeSocket';
import type { Endpoint } from './endpoint';

function setup(endpoint: Endpoint | null = { port: 4321, token: 'ab'.repeat(32) }, page?: string) {
  const sockets: FakeSocket[] = [];
  const timers: Array<{ fn: () => void; ms: number }> = [];
  const client = new BridgeClient({
    endpoint: () => endpoint,
    createSocket: (url) => {
      const s = new FakeSocket(url);
      sockets.push(s);
      return s;
    },
    setTimer: (fn, ms) => timers.push({ fn, ms }),
    clearTimer: () => {},
    ...(page ? { page } : {}),
  });
  const runTimers = () => timers.splice(0).forEach((t) => t.fn());
  return { client, sockets, timers, runTimers };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('BridgeClient', () => {
  it('says hello with the token first and sends queued calls only once ready', async () => {
    const { client, sockets } = setup();
    const answer = client.invoke('get_app_info', {});
    const second = client.invoke('log_message', { msg: 'x' });
    expect(sockets).toHaveLength(1);
    const s = sockets[0];
    expect(s.url).toBe('ws://127.0.0.1:4321/bridge');
    expect(s.binaryType).toBe('arraybuffer');
    expect(s.sent).toEqual([]);
    s.open();
    expect(s.sentJson()).toEqual([{ type: 'hello', token: 'ab'.repeat(32) }]);
    s.text({ type: 'ready' });
    const calls = s.sentJson().slice(1);
    expect(calls).toEqual([
      { id: 1, cmd: 'get_app_info', args: {} },
      { id: 2, cmd: 'log_message', args: { msg: 'x' } },
    ]);
    // Answers may come in any order.
    s.text({ id: 2, ok: null });
    s.text({ id: 1, ok: { name: 'Brisquel', version: '1' } });
    await expect(answer).resolves.toEqual({ name: 'Brisquel', version: '1' });
    await expect(second).resolves.toBeNull();
  });

  it('reports processed output only on a ready connection', () => {
    const { client, sockets } = setup();
    client.connect();
    const s = sockets[0];
    s.open();
    client.ack(3, 100);
    expect(s.sentJson()).toEqual([{ type: 'hello', token: 'ab'.repeat(32) }]);
    s.text({ type: 'ready' });
    client.ack(3, 65536);
    client.ack(4, 0);
    expect(s.sentJson().slice(1)).toEqual([{ type: 'ack', pane: 3, bytes: 65536 }]);
  });

  it('sends at once when ready, rejects with the err value as given (text or object)', async () => {
    const { client, sockets } = setup();
    client.connect();
    const s = sockets[0];
    s.open();
    s.text({ type: 'ready' });
    const a = client.invoke('load_settings', {});
    const b = client.invoke('respond_builtin_auth', { response: {} });
    expect(s.sentJson().slice(1).map((m) => m.id)).toEqual([1, 2]);
    s.text({ id: 1, err: 'not available yet: load_settings' });
    s.text({ id: 2, err: { kind: 'AuthFailed', message: 'denied' } });
    await expect(a).rejects.toBe('not available yet: load_settings');
    await expect(b).rejects.toEqual({ kind: 'AuthFailed', message: 'denied' });
  });

  it('ignores answers to unknown ids and malformed text', async () => {
    const { client, sockets } = setup();
    const a = client.invoke('x', {});
    const s = sockets[0];
    s.open();
    s.text({ type: 'ready' });
    s.onmessage?.({ data: 'not json' } as MessageEvent);
    s.text({ id: 99, ok: 1 });
    s.text({ id: 1, ok: 7 });
    await expect(a).resolves.toBe(7);
  });

  it('delivers text events to listeners until they unlisten', () => {
    const { client, sockets } = setup();
    const got: unknown[] = [];
    const other: unknown[] = [];
    const stop = client.listen('pane-status', (p) => got.push(p));
    client.listen('pane-status', (p) => other.push(p));
    const s = sockets[0];
    s.open();
    s.text({ type: 'ready' });
    s.text({ event: 'pane-status', payload: { pane_id: 3, status: 'Connected' } });
    stop();
    s.text({ event: 'pane-status', payload: { pane_id: 3, status: 'Disconnected' } });
    s.text({ event: 'window-close-requested', payload: null });
    expect(got).toEqual([{ pane_id: 3, status: 'Connected' }]);
    expect(other).toHaveLength(2);
  });

  it('decodes binary pty-output frames into the same payload as a text event', () => {
    const { client, sockets } = setup();
    const got: Array<{ pane_id: number; data: Uint8Array; clear_screen: boolean; has_visible_content: boolean }> = [];
    client.listen('pty-output', (p) => got.push(p as (typeof got)[number]));
    const s = sockets[0];
    s.open();
    s.text({ type: 'ready' });
    const cases: Array<[number, boolean, boolean]> = [
      [0, false, false],
      [1, true, false],
      [2, false, true],
      [3, true, true],
    ];
    for (const [flags] of cases) s.binary([1, 200, flags, 0x68, 0x69, 0xff]);
    s.binary([1, 5, 0]); // header only: empty data
    s.binary([2, 5, 0, 1]); // unknown kind: ignored
    s.binary([1, 5]); // too short: ignored
    expect(got).toHaveLength(5);
    cases.forEach(([, clear, visible], i) => {
      expect(got[i].pane_id).toBe(200);
      expect(Array.from(got[i].data)).toEqual([0x68, 0x69, 0xff]);
      expect(got[i].clear_screen).toBe(clear);
      expect(got[i].has_visible_content).toBe(visible);
    });
    expect(got[4].data.length).toBe(0);
  });

  it('keeps other listeners running when one throws', () => {
    const { client, sockets } = setup();
    const got: unknown[] = [];
    const origError = console.error;
    console.error = () => {};
    try {
      client.listen('e', () => {
        throw new Error('boom');
      });
      client.listen('e', (p) => got.push(p));
      const s = sockets[0];
      s.open();
      s.text({ type: 'ready' });
      s.text({ event: 'e', payload: 1 });
    } finally {
      console.error = origError;
    }
    expect(got).toEqual([1]);
  });

  it('reconnects after a drop with a growing pause, rejecting only calls already sent', async () => {
    const { client, sockets, timers, runTimers } = setup();
    const sent = client.invoke('a', {});
    const s1 = sockets[0];
    s1.open();
    s1.text({ type: 'ready' });
    s1.drop();
    await expect(sent).rejects.toBe(CONNECTION_LOST_ERROR);
    expect(timers.map((t) => t.ms)).toEqual([200]);
    const queued = client.invoke('b', {}); // made while down: waits for the next connection
    runTimers();
    const s2 = sockets[1];
    s2.drop(); // refused before it opened
    expect(timers.map((t) => t.ms)).toEqual([400]);
    runTimers();
    const s3 = sockets[2];
    s3.open();
    expect(s3.sentJson()[0]).toEqual({ type: 'hello', token: 'ab'.repeat(32) });
    s3.text({ type: 'ready' });
    expect(s3.sentJson()[1]).toMatchObject({ cmd: 'b' });
    s3.text({ id: s3.sentJson()[1].id, ok: 'fine' });
    await expect(queued).resolves.toBe('fine');
    // A successful hello resets the pause.
    s3.drop();
    expect(timers.map((t) => t.ms)).toEqual([200]);
    // Events still reach a listener registered before the drop.
    const got: unknown[] = [];
    client.listen('e', (p) => got.push(p));
    runTimers();
    sockets[3].open();
    sockets[3].text({ type: 'ready' });
    sockets[3].text({ event: 'e', payload: 'again' });
    expect(got).toEqual(['again']);
  });

  it('says once that a ready connection was lost, and once that one is ready again', () => {
    const { client, sockets, runTimers } = setup();
    const heard: unknown[] = [];
    client.listen(CONNECTION_EVENT, (p) => heard.push(p));
    sockets[0].open();
    sockets[0].text({ type: 'ready' });
    expect(heard).toEqual([]); // the first connection is no news
    sockets[0].drop();
    expect(heard).toEqual([{ connected: false }]);
    runTimers();
    sockets[1].drop(); // refused: still lost, not said again
    runTimers();
    sockets[2].open();
    sockets[2].drop(); // opened, but its hello was never answered (a new run refusing the old token)
    expect(heard).toEqual([{ connected: false }]);
    runTimers();
    sockets[3].open();
    sockets[3].text({ type: 'ready' });
    expect(heard).toEqual([{ connected: false }, { connected: true, newRun: false }]);
  });

  it('tells a reconnection to another run by its new token, and sends it nothing meant for the old run', async () => {
    const endpoint = { port: 4321, token: 'ab'.repeat(32) };
    const { client, sockets, runTimers } = setup(endpoint);
    const heard: unknown[] = [];
    client.listen(CONNECTION_EVENT, (p) => heard.push(p));
    sockets[0].open();
    sockets[0].text({ type: 'ready' });
    sockets[0].drop();
    const typed = client.invoke('pty_write', { paneId: 3, data: 'x' }); // made while the old run was gone
    endpoint.token = 'cd'.repeat(32); // the page was given the new run's address
    runTimers();
    sockets[1].open();
    expect(sockets[1].sentJson()[0]).toEqual({ type: 'hello', token: 'cd'.repeat(32) });
    sockets[1].text({ type: 'ready' });
    await expect(typed).rejects.toBe(CONNECTION_LOST_ERROR);
    expect(sockets[1].sentJson()).toHaveLength(1);
    expect(heard).toEqual([{ connected: false }, { connected: true, newRun: true }]);
    // Calls made from now on go to the new run.
    const asked = client.invoke('get_live_workspace', {});
    expect(sockets[1].sentJson()[1]).toMatchObject({ cmd: 'get_live_workspace' });
    sockets[1].text({ id: sockets[1].sentJson()[1].id, ok: null });
    await expect(asked).resolves.toBeNull();
  });

  it('ignores messages of a socket it has replaced', async () => {
    const { client, sockets, runTimers } = setup();
    const old = sockets.length;
    client.connect();
    const s1 = sockets[old];
    s1.drop();
    runTimers();
    const s2 = sockets[old + 1];
    s2.open();
    s2.text({ type: 'ready' });
    const p = client.invoke('a', {});
    s1.text({ id: 1, ok: 'stale' });
    s2.text({ id: 1, ok: 'fresh' });
    await expect(p).resolves.toBe('fresh');
  });

  it('rejects calls at once when there is no endpoint', async () => {
    const { client, sockets } = setup(null);
    await expect(client.invoke('get_app_info', {})).rejects.toBe(NO_ENDPOINT_ERROR);
    client.listen('e', () => {});
    expect(sockets).toHaveLength(0);
  });

  it('close() rejects what is pending and stops reconnecting', async () => {
    const { client, sockets, timers } = setup();
    const p = client.invoke('a', {});
    client.close();
    await expect(p).rejects.toBe(CONNECTION_LOST_ERROR);
    expect(sockets[0].closed).toBe(true);
    sockets[0].drop();
    await flush();
    expect(timers).toHaveLength(0);
  });

  it('names its page load in every hello, also after a reconnection', () => {
    const { client, sockets, runTimers } = setup(undefined, 'p1');
    client.connect();
    sockets[0].open();
    expect(sockets[0].sentJson()).toEqual([{ type: 'hello', token: 'ab'.repeat(32), page: 'p1' }]);
    sockets[0].drop();
    runTimers();
    sockets[1].open();
    expect(sockets[1].sentJson()).toEqual([{ type: 'hello', token: 'ab'.repeat(32), page: 'p1' }]);
  });

  it('stops for good once replaced: listeners hear it, calls fail, and the closed socket is not re-opened', async () => {
    const { client, sockets, timers, runTimers } = setup(undefined, 'p1');
    const heard: unknown[] = [];
    client.listen('page-replaced', (p) => heard.push(p));
    sockets[0].open();
    sockets[0].text({ type: 'ready' });
    const pending = client.invoke('get_app_info', {});
    sockets[0].text({ event: 'page-replaced', payload: null });
    expect(heard).toEqual([null]);
    expect(sockets[0].closed).toBe(true);
    await expect(pending).rejects.toBe(CONNECTION_LOST_ERROR);
    sockets[0].drop();
    runTimers();
    expect(timers).toEqual([]);
    expect(sockets).toHaveLength(1);
    await expect(client.invoke('get_app_info', {})).rejects.toBe(CONNECTION_LOST_ERROR);
    expect(sockets).toHaveLength(1);
  });

  it('holds events that come before anyone listens for the first listener, in order', () => {
    const { client, sockets } = setup();
    client.connect();
    sockets[0].open();
    sockets[0].text({ type: 'ready' });
    sockets[0].binary([1, 3, 2, 65]);
    sockets[0].text({ event: 'pane-status', payload: { pane_id: 3, status: 'Connected' } });
    sockets[0].binary([1, 3, 2, 66]);
    const output: string[] = [];
    client.listen('pty-output', (p) => output.push(String.fromCharCode(...(p as { data: Uint8Array }).data)));
    expect(output).toEqual(['A', 'B']);
    const later: unknown[] = [];
    client.listen('pty-output', (p) => later.push(p));
    expect(later).toEqual([]);
    const statuses: unknown[] = [];
    client.listen('pane-status', (p) => statuses.push(p));
    expect(statuses).toEqual([{ pane_id: 3, status: 'Connected' }]);
  });

  it('holds only the newest events when nobody listens for long', () => {
    const { client, sockets } = setup();
    client.connect();
    sockets[0].open();
    sockets[0].text({ type: 'ready' });
    for (let i = 0; i < 5000; i++) sockets[0].text({ event: 'tick', payload: i });
    const seen: number[] = [];
    client.listen('tick', (p) => seen.push(p as number));
    expect(seen).toHaveLength(4096);
    expect(seen[0]).toBe(5000 - 4096);
    expect(seen[seen.length - 1]).toBe(4999);
  });

  it('keeps every event of a name a listener is promised for, past the cap, and caps the others without them', () => {
    const { client, sockets } = setup();
    client.keepUntilListened('pty-output');
    client.connect();
    sockets[0].open();
    sockets[0].text({ type: 'ready' });
    sockets[0].text({ event: 'pane-status', payload: 'first' });
    for (let i = 0; i < 5000; i++) sockets[0].binary([1, 3, 2, 65 + (i % 26)]);
    for (let i = 0; i < 4095; i++) sockets[0].text({ event: 'tick', payload: i });
    const output: number[] = [];
    const unlisten = client.listen('pty-output', (p) => output.push((p as { data: Uint8Array }).data[0]));
    expect(output).toHaveLength(5000);
    expect(output.slice(0, 3)).toEqual([65, 66, 67]);
    // The cap counted only the others, 4096 of them: none was dropped.
    const statuses: unknown[] = [];
    client.listen('pane-status', (p) => statuses.push(p));
    expect(statuses).toEqual(['first']);
    const ticks: number[] = [];
    client.listen('tick', (p) => ticks.push(p as number));
    expect(ticks).toHaveLength(4095);
    // Once listened to, the name is capped like any other when nobody listens again.
    unlisten();
    for (let i = 0; i < 4097; i++) sockets[0].binary([1, 3, 2, 65 + (i % 26)]);
    const again: number[] = [];
    client.listen('pty-output', (p) => again.push((p as { data: Uint8Array }).data[0]));
    expect(again).toHaveLength(4096);
    expect(again[0]).toBe(66);
  });
});
