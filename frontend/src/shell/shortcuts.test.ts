// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installGlobalKeys } from './shortcuts';
import { setWorkspaceController, type PaneStatus, type WorkspaceController } from './workspaceSlot';

let calls: string[];
let status: PaneStatus | null;
let undo: Array<() => void>;

beforeEach(() => {
  calls = [];
  status = 'Connected';
  const c: WorkspaceController = {
    paneCount: () => 1,
    activePaneStatus: () => status,
    openLlmInput: () => calls.push('llm'),
    toggleSearch: () => calls.push('search'),
    duplicateActivePane: () => calls.push('duplicate'),
    saveActivePaneLog: () => calls.push('save'),
    closeActivePane: () => calls.push('close'),
    reconnectActivePane: () => calls.push('reconnect'),
    closeAllForQuit: () => calls.push('quit'),
  };
  vi.spyOn(console, 'log').mockImplementation(() => {});
  undo = [setWorkspaceController(c), installGlobalKeys()];
});
afterEach(() => {
  undo.forEach((f) => f());
  vi.restoreAllMocks();
});

// Sends a key to a focused element; returns whether it reached it and whether the default was kept.
function press(init: KeyboardEventInit) {
  const target = document.createElement('textarea');
  document.body.appendChild(target);
  let reached = false;
  target.addEventListener('keydown', () => (reached = true));
  const ev = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(ev);
  target.remove();
  return { reached, prevented: ev.defaultPrevented };
}

describe('global shortcuts', () => {
  it.each([
    [{ key: 'f', ctrlKey: true }, 'search'],
    [{ key: 'n', ctrlKey: true }, 'duplicate'],
    [{ key: 's', ctrlKey: true }, 'save'],
  ])('%j runs %s and keeps both the browser and the terminal from seeing it', (init, action) => {
    expect(press(init)).toEqual({ reached: false, prevented: true });
    expect(calls).toEqual([action]);
  });

  it('opens the assistant on Ctrl+/ (by code or key) and stops the key', () => {
    expect(press({ key: '/', code: 'Slash', ctrlKey: true })).toEqual({ reached: false, prevented: true });
    expect(press({ key: '?', code: 'Digit7', ctrlKey: true, shiftKey: true }).prevented).toBe(true);
    expect(press({ key: '/', code: 'Slash', ctrlKey: true, altKey: true }).prevented).toBe(false);
    expect(calls).toEqual(['llm', 'llm']);
  });

  it('leaves Ctrl+W and Ctrl+R to a connected terminal', () => {
    expect(press({ key: 'w', ctrlKey: true })).toEqual({ reached: true, prevented: false });
    expect(press({ key: 'r', ctrlKey: true })).toEqual({ reached: true, prevented: false });
    expect(calls).toEqual([]);
  });

  it.each(['Disconnected', 'Error'] as const)('closes and reconnects a pane that is %s', (s) => {
    status = s;
    expect(press({ key: 'w', ctrlKey: true })).toEqual({ reached: false, prevented: true });
    expect(press({ key: 'r', ctrlKey: true })).toEqual({ reached: false, prevented: true });
    expect(calls).toEqual(['close', 'reconnect']);
  });

  it('matches letters exactly: Shift or no Ctrl does nothing', () => {
    expect(press({ key: 'F', ctrlKey: true, shiftKey: true }).prevented).toBe(false);
    expect(press({ key: 'f' }).prevented).toBe(false);
    expect(calls).toEqual([]);
  });

  it.each(['PageUp', 'PageDown'])('passes Ctrl+%s on to the terminal: no shortcut claims it', (key) => {
    expect(press({ key, code: key, ctrlKey: true })).toEqual({ reached: true, prevented: false });
    expect(press({ key, code: key, ctrlKey: true, shiftKey: true })).toEqual({ reached: true, prevented: false });
    expect(calls).toEqual([]);
  });

  it('never logs a keystroke', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    for (const key of ['x', 'f', 'r', '/', 'PageDown']) press({ key, ctrlKey: true });
    expect(vi.mocked(console.log)).not.toHaveBeenCalled();
    expect(error).not.toHaveBeenCalled();
  });

  it('suppresses the browser menu but lets components see the event', () => {
    const target = document.createElement('div');
    document.body.appendChild(target);
    let seen = false;
    target.addEventListener('contextmenu', () => (seen = true));
    const ev = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    target.dispatchEvent(ev);
    expect(ev.defaultPrevented).toBe(true);
    expect(seen).toBe(true);
    target.remove();
  });
});
