import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, setBridge } from '../bridge';
import type { StreamLlmResponseInput } from './commands';
import { Conversation, type AiRequestContext } from './conversation';

const ctx = (over: Partial<AiRequestContext> = {}): AiRequestContext => ({
  history: '$ ls\na.txt',
  shellType: 'bash',
  host: null,
  conversation: [],
  ...over,
});

let bridge: FakeBridge;
let resolveStream: Array<(v: unknown) => void>;
let opened = 0;
let hidden: number[];

function make(): Conversation {
  const c = new Conversation({ baseUrl: () => 'http://127.0.0.1:1234/v1', openPanel: () => opened++, onRequestStart: (id) => hidden.push(id) });
  c.listen();
  return c;
}

function lastInput(): StreamLlmResponseInput {
  const calls = bridge.callsOf('stream_llm_response') as Array<{ input: StreamLlmResponseInput }>;
  return calls[calls.length - 1]!.input;
}

beforeEach(() => {
  bridge = new FakeBridge();
  resolveStream = [];
  hidden = [];
  opened = 0;
  bridge.handle('stream_llm_response', () => new Promise((r) => resolveStream.push(r)));
  setBridge(bridge);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  setBridge(null);
  vi.restoreAllMocks();
});

describe('Conversation', () => {
  it('streams one exchange through the events, one request at a time', async () => {
    const c = make();
    const first = c.send(3, '  list files  ', ctx({ label: 'Added terminal log' }));
    void c.send(3, 'second', ctx());
    expect(bridge.callsOf('stream_llm_response')).toHaveLength(1);
    expect(hidden).toEqual([3]);
    expect(opened).toBe(1);
    const input = lastInput();
    expect(input).toMatchObject({ history: '$ ls\na.txt', user_input: 'list files', shell_type: 'bash', host: null, conversation: [], attachments: [] });
    expect(input.request_id).toMatch(/^llm-\d+-[0-9a-z]+$/);
    const id = input.request_id;
    bridge.emit('llm-response-delta', { request_id: 'other', delta: 'nope' });
    bridge.emit('llm-response-start', { request_id: id, model: 'm1', user_input: 'list files' });
    bridge.emit('llm-response-delta', { request_id: id, delta: 'Use ' });
    bridge.emit('llm-response-delta', { request_id: id, delta: '`ls`' });
    expect(c.newest()).toMatchObject({ model: 'm1', content: 'Use `ls`', running: true, contextLabel: 'Added terminal log' });
    bridge.emit('llm-response-end', { request_id: id });
    expect(c.newest()!.running).toBe(false);
    expect(c.get().inFlight).toBe(true); // until the command settles
    resolveStream[0]!(null);
    await first;
    expect(c.get()).toMatchObject({ inFlight: false, currentId: null });
    expect(c.get().exchanges).toHaveLength(1);
  });

  it.each([
    ['an end that says the answer was cut marks it cut', { cut: true }, true],
    ['a plain end leaves it whole', {}, undefined],
    ['a cut that is not true leaves it whole', { cut: 'yes' }, undefined],
  ])('%s, and keeps what came', async (_name, extra, cut) => {
    const c = make();
    const done = c.send(1, 'q', ctx());
    const id = lastInput().request_id;
    bridge.emit('llm-response-delta', { request_id: id, delta: 'the first part' });
    bridge.emit('llm-response-end', { request_id: id, ...extra } as { request_id: string });
    expect(c.newest()).toMatchObject({ content: 'the first part', running: false });
    expect(c.newest()!.cut).toBe(cut);
    expect(c.newest()!.error).toBeUndefined();
    resolveStream[0]!(null);
    await done;
    expect(c.continuation(c.newest()!).at(-1)).toEqual({ role: 'assistant', content: 'the first part' });
  });

  it('a follow-up carries the request and its answer; a blank answer is left out', async () => {
    const c = make();
    const done = c.send(1, 'q1', ctx());
    const id = lastInput().request_id;
    bridge.emit('llm-response-delta', { request_id: id, delta: 'a1' });
    resolveStream[0]!(null);
    await done;
    const next = c.send(1, 'q2', ctx({ conversation: c.continuation(c.newest()!) }));
    expect(lastInput().conversation).toEqual([
      { role: 'user', content: 'q1' },
      { role: 'assistant', content: 'a1' },
    ]);
    resolveStream[1]!(null);
    await next;
    expect(c.continuation(c.newest()!)).toEqual([
      { role: 'user', content: 'q1' },
      { role: 'assistant', content: 'a1' },
      { role: 'user', content: 'q2' },
    ]);
  });

  it('Stop marks the exchange stopped only when the backend stopped it', async () => {
    const c = make();
    let answer = false;
    bridge.handle('cancel_llm_response', () => answer);
    const done = c.send(1, 'q', ctx());
    const id = lastInput().request_id;
    bridge.emit('llm-response-delta', { request_id: id, delta: 'partial' });
    await c.stop();
    expect(c.newest()).toMatchObject({ running: true });
    expect(c.get().inFlight).toBe(true);
    answer = true;
    await c.stop();
    expect(bridge.callsOf('cancel_llm_response')).toEqual([{ requestId: id }, { requestId: id }]);
    expect(c.newest()).toMatchObject({ running: false, stopped: true, content: 'partial' });
    expect(c.get().inFlight).toBe(false);
    bridge.emit('llm-response-end', { request_id: id });
    resolveStream[0]!(null);
    await done;
    expect(c.newest()!.error).toBeUndefined();
  });

  it('a rejection becomes the exchange error and the next request can go', async () => {
    bridge.handle('stream_llm_response', () => Promise.reject('The LLM endpoint answered HTTP 401'));
    const c = make();
    await c.send(1, 'q', ctx());
    expect(c.newest()).toMatchObject({ error: 'The LLM endpoint answered HTTP 401', running: false });
    expect(console.error).toHaveBeenCalledWith('[LLM input] stream response error: The LLM endpoint answered HTTP 401');
    await c.send(1, 'again', ctx());
    expect(bridge.callsOf('stream_llm_response')).toHaveLength(2);
  });

  it('an error after deltas keeps what arrived and its failure fields through the rejection', async () => {
    let reject: (e: unknown) => void = () => {};
    bridge.handle('stream_llm_response', () => new Promise((_, r) => (reject = r)));
    const c = make();
    const done = c.send(1, 'q', ctx());
    const id = lastInput().request_id;
    bridge.emit('llm-response-delta', { request_id: id, delta: 'partial ' });
    const failure = { kind: 'cut-short', bytes: 60, endpoint: 'E', detail: '', seconds: 0 };
    bridge.emit('llm-response-error', { request_id: id, message: 'The answer broke off', failure });
    reject('The answer broke off');
    await done;
    expect(c.newest()).toMatchObject({ content: 'partial ', error: 'The answer broke off', failure, running: false });
    expect(c.get().inFlight).toBe(false);
  });

  it('never logs what the user typed', async () => {
    bridge.handle('stream_llm_response', () => Promise.resolve(null));
    const c = make();
    await c.send(1, 'my secret question', ctx());
    const logged = [...vi.mocked(console.log).mock.calls, ...vi.mocked(console.error).mock.calls].flat().join('\n');
    expect(logged).toContain('stream_llm_response');
    expect(logged).not.toContain('my secret question');
  });

  it('Regenerate sends the newest request again with its own context; Clear empties the list', async () => {
    const c = make();
    const attachments = [{ id: 'file-1', kind: 'file' as const, name: 'n.md', content: 'x' }];
    const done = c.send(2, 'explain', ctx({ host: 'web1', shellType: 'ssh', attachments, label: 'Attachments: n.md' }));
    resolveStream[0]!(null);
    await done;
    const again = c.regenerate(5);
    expect(lastInput()).toMatchObject({ user_input: 'explain', host: 'web1', shell_type: 'ssh', attachments });
    expect(c.newest()!.contextLabel).toBeUndefined();
    expect(c.get().exchanges).toHaveLength(2);
    resolveStream[1]!(null);
    await again;
    c.clear();
    expect(c.get().exchanges).toEqual([]);
  });

  it('nothing is sent without text or context', async () => {
    const c = make();
    await c.send(1, '   ', ctx());
    await c.send(1, 'q', null);
    expect(bridge.callsOf('stream_llm_response')).toHaveLength(0);
    expect(c.get().exchanges).toHaveLength(0);
  });
});
