import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, setBridge } from '../bridge';
import { Emitter } from '../common';
import type { WorkspaceController } from '../workspace';
import { Autocomplete } from './autocomplete';
import type { GenerateLlmAutocompleteInput, LlmAutocompleteSuggestion } from './commands';

// A workspace with one terminal per pane id whose cursor column follows what was typed.
function fakeWorkspace(paneIds: number[]) {
  const hooks = { input: new Emitter<[number, string]>(), output: new Emitter<[number, Uint8Array]>(), afterOutput: new Emitter<[number]>() };
  let line = '$ ';
  const text = { lines: () => [line], cursor: () => ({ row: 0, col: line.length, rowText: line }) };
  const views = new Map(paneIds.map((id) => [id, { focus: vi.fn() }]));
  const paneText = (id: number) => (views.has(id) ? text : null);
  const state = { activePaneId: paneIds[0]!, panes: new Map(paneIds.map((id) => [id, { type: 'Terminal', host: '', shellType: 'bash' }])) };
  const subscribers = new Set<() => void>();
  const ws = {
    terminals: { hooks, views, paneText },
    state,
    settings: { enable_autocomplete: true, llm_autocomplete_model: 'auto', llm_autocomplete_delay_ms: 500, llm_terminal_history_lines: 30 },
    cell: { subscribe: (fn: () => void) => (subscribers.add(fn), () => subscribers.delete(fn)) },
  };
  return {
    ws: ws as unknown as WorkspaceController,
    raw: ws,
    setLine: (l: string) => (line = l),
    type: (id: number, data: string) => hooks.input.emit(id, data),
    output: (id: number, text: string) => {
      hooks.output.emit(id, new TextEncoder().encode(text));
      hooks.afterOutput.emit(id);
    },
  };
}

let bridge: FakeBridge;
let answers: Array<{ resolve: (v: LlmAutocompleteSuggestion[]) => void; reject: (e: unknown) => void }>;
const logs: string[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  bridge = new FakeBridge();
  answers = [];
  logs.length = 0;
  bridge.handle('generate_llm_autocomplete', () => new Promise((resolve, reject) => answers.push({ resolve, reject })));
  bridge.handle('cancel_llm_autocomplete', () => true);
  bridge.handle('pty_write', () => null);
  setBridge(bridge);
  vi.spyOn(console, 'log').mockImplementation((...a: unknown[]) => void logs.push(a.join(' ')));
  vi.spyOn(console, 'error').mockImplementation((...a: unknown[]) => void logs.push(a.join(' ')));
});
afterEach(() => {
  setBridge(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const requests = () => bridge.callsOf('generate_llm_autocomplete') as Array<{ input: GenerateLlmAutocompleteInput }>;

describe('Autocomplete', () => {
  it('asks after the quiet delay with the tracked input, and shows at most five', async () => {
    const f = fakeWorkspace([0]);
    const a = new Autocomplete(f.ws);
    a.attach();
    f.type(0, 'a');
    f.type(0, 'b');
    f.type(0, '\x1b[D');
    f.type(0, 'c');
    await vi.advanceTimersByTimeAsync(499);
    expect(requests()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(requests()).toHaveLength(1);
    expect(requests()[0]!.input).toMatchObject({ pane_id: 0, current_input: 'acb', cursor_position: 2, shell_type: 'bash' });
    expect(requests()[0]!.input.request_id).toMatch(/^autocomplete-0-\d+$/);
    answers[0]!.resolve(Array.from({ length: 7 }, (_, i) => ({ replacement: `s${i}`, replace_entire_input: false })));
    await vi.advanceTimersByTimeAsync(0);
    expect(a.overlay(0)).toMatchObject({ visible: true, prefix: 'ac', message: null });
    expect(a.overlay(0).suggestions.map((s) => s.replacement)).toEqual(['s0', 's1', 's2', 's3', 's4']);
  });

  it.each([
    ['one at the bound is shown', 2048, ['x'.repeat(2048)]],
    ['one past the bound is not shown, the rest are', 2049, []],
    ['a 200 KB one is not shown, the rest are', 200_000, []],
  ])('replacement length: %s', async (_name, length, long) => {
    const f = fakeWorkspace([0]);
    const a = new Autocomplete(f.ws);
    a.attach();
    f.type(0, 'l');
    await vi.advanceTimersByTimeAsync(500);
    const huge = { replacement: 'x'.repeat(length), replace_entire_input: true };
    answers[0]!.resolve([{ replacement: 'ls', replace_entire_input: false }, huge, { replacement: 'lsblk', replace_entire_input: true }]);
    await vi.advanceTimersByTimeAsync(0);
    const shown = a.overlay(0).suggestions.map((s) => s.replacement);
    expect(shown).toEqual(['ls', ...long, 'lsblk']);
    // Only a list made of overlong ones comes out empty, with the no-candidates message.
    f.type(0, 's');
    await vi.advanceTimersByTimeAsync(500);
    answers[1]!.resolve([huge]);
    await vi.advanceTimersByTimeAsync(0);
    expect(a.overlay(0)).toMatchObject({ visible: true, message: long.length === 0 ? 'noCandidates' : null });
  });

  it('output of the pane pushes the request back', async () => {
    const f = fakeWorkspace([0]);
    new Autocomplete(f.ws).attach();
    f.type(0, 'l');
    await vi.advanceTimersByTimeAsync(400);
    f.output(0, 'x');
    await vi.advanceTimersByTimeAsync(400);
    expect(requests()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(100);
    expect(requests()).toHaveLength(1);
  });

  it('output alone asks after the quiet time, with an empty input; with suggestions off it calls nothing', async () => {
    const f = fakeWorkspace([0, 1]);
    new Autocomplete(f.ws).attach();
    f.output(1, 'not the active pane');
    f.output(0, 'ws> ');
    await vi.advanceTimersByTimeAsync(500);
    expect(requests().map((r) => r.input.current_input)).toEqual(['']);
    f.raw.settings.enable_autocomplete = false;
    const calls = bridge.calls.length;
    for (let i = 0; i < 100; i++) f.output(0, 'flood ');
    await vi.advanceTimersByTimeAsync(2000);
    expect(bridge.calls.length).toBe(calls);
  });

  it.each([
    ['a further key', (f: ReturnType<typeof fakeWorkspace>) => f.type(0, 'x'), 'newer request exists'],
    ['another active pane', (f: ReturnType<typeof fakeWorkspace>) => (f.raw.state.activePaneId = 1), 'active pane changed'],
  ])('an answer after %s is discarded', async (_name, change, reason) => {
    const f = fakeWorkspace([0, 1]);
    const a = new Autocomplete(f.ws);
    a.attach();
    f.type(0, 'l');
    await vi.advanceTimersByTimeAsync(500);
    change(f);
    answers[0]!.resolve([{ replacement: 'ls', replace_entire_input: false }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(a.overlay(0).visible).toBe(false);
    expect(logs).toContain(`[Autocomplete] Discard pane 0: ${reason}`);
  });

  it('an empty list and a rejection show their messages; Escape-style dismiss hides and cancels', async () => {
    const f = fakeWorkspace([0]);
    const a = new Autocomplete(f.ws);
    a.attach();
    f.type(0, 'l');
    await vi.advanceTimersByTimeAsync(500);
    answers[0]!.resolve([]);
    await vi.advanceTimersByTimeAsync(0);
    expect(a.overlay(0)).toMatchObject({ visible: true, message: 'noCandidates', suggestions: [] });
    const cancels = bridge.callsOf('cancel_llm_autocomplete').length;
    a.dismiss(0);
    expect(a.overlay(0).visible).toBe(false);
    expect(bridge.callsOf('cancel_llm_autocomplete').length).toBe(cancels + 1);

    f.type(0, 's');
    await vi.advanceTimersByTimeAsync(500);
    answers[1]!.reject('The autocomplete model reply holds no JSON list of suggestions');
    await vi.advanceTimersByTimeAsync(0);
    expect(a.overlay(0)).toMatchObject({ visible: true, message: 'unavailable' });
    expect(logs.some((l) => l.startsWith('[Autocomplete] Error for pane 0:'))).toBe(true);
  });

  it('what is typed at a password prompt is never sent for completion', async () => {
    const f = fakeWorkspace([0]);
    const a = new Autocomplete(f.ws);
    let capturing = true;
    a.isCapturingPassword = () => capturing;
    a.attach();
    for (const c of 'hunter2') f.type(0, c);
    await vi.advanceTimersByTimeAsync(2000);
    expect(requests()).toHaveLength(0);
    capturing = false;
    f.type(0, '\r');
    f.type(0, 'l');
    await vi.advanceTimersByTimeAsync(500);
    expect(requests().map((r) => r.input.current_input)).toEqual(['l']);
  });

  it('the alternate screen hides the list and stops requests until it is left', async () => {
    const f = fakeWorkspace([0]);
    const a = new Autocomplete(f.ws);
    a.attach();
    f.type(0, 'l');
    await vi.advanceTimersByTimeAsync(500);
    answers[0]!.resolve([{ replacement: 'ls', replace_entire_input: false }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(a.overlay(0).visible).toBe(true);
    f.output(0, 'x\x1b[?10');
    f.output(0, '49h');
    expect(a.overlay(0).visible).toBe(false);
    f.type(0, 'q');
    await vi.advanceTimersByTimeAsync(2000);
    expect(requests()).toHaveLength(1);
    f.output(0, '\x1b[?1049l');
    f.type(0, 'w');
    await vi.advanceTimersByTimeAsync(500);
    expect(requests()).toHaveLength(2);
  });

  it('choosing writes the deletes and the replacement to that pane only, without control characters', async () => {
    const f = fakeWorkspace([0, 1]);
    const a = new Autocomplete(f.ws);
    a.attach();
    for (const c of 'abcdef') f.type(0, c);
    for (let i = 0; i < 3; i++) f.type(0, '\x1b[D');
    a.choose(0, { replacement: 'ls -la\r\x1b', replace_entire_input: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf('pty_write')).toEqual([{ paneId: 0, data: '\x1b[3~\x1b[3~\x1b[3~\x7f\x7f\x7fls -la' }]);
    expect(a.overlay(0).visible).toBe(false);
    expect(f.raw.terminals.views.get(0)!.focus).toHaveBeenCalled();
    f.type(0, 'x');
    await vi.advanceTimersByTimeAsync(500);
    expect(requests().at(-1)!.input).toMatchObject({ current_input: 'ls -lax', cursor_position: 7 });
  });
});
