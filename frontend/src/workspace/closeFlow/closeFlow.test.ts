import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, setBridge } from '../../bridge';
import { CloseFlowController, type CloseFlowHost } from './closeFlow';
import { cleanLogName, fileNameWithFormat, logTimeStamp, proposedLogFileName } from './logNames';
import type { PaneLogMetadata } from './commands';

// 2026-03-05 09:07:02 local time.
const T0 = new Date(2026, 2, 5, 9, 7, 2).getTime();

interface FakePane {
  type?: 'Terminal' | 'SftpFiler' | 'LocalFiler';
  host?: string;
  name?: string;
  saved?: boolean;
  log?: PaneLogMetadata | 'fails';
  stoppedAfter?: number;
}

// A workspace of panes; what the flow asks of it is recorded.
class FakeWorkspace implements CloseFlowHost {
  readonly closed: number[][] = [];
  readonly markedSaved: number[] = [];
  readonly failures: string[] = [];
  confirm = true;
  constructor(readonly panes: Map<number, FakePane>) {}
  isFilePane = (id: number) => this.panes.get(id)?.type === 'SftpFiler' || this.panes.get(id)?.type === 'LocalFiler';
  hostAlias = (id: number) => this.panes.get(id)?.host || this.panes.get(id)?.name || String(id);
  paneName = (id: number) => this.panes.get(id)?.name || String(id);
  isLogSaved = (id: number) => this.panes.get(id)?.saved === true;
  logStoppedAfter = (id: number) => this.panes.get(id)?.stoppedAfter;
  markLogSaved = async (id: number) => {
    this.markedSaved.push(id);
    const p = this.panes.get(id);
    if (p) p.saved = true;
  };
  confirmOnClose = () => this.confirm;
  closePanes = async (ids: readonly number[]) => {
    this.closed.push([...ids]);
  };
  saveLogFailed = (reason: string) => {
    this.failures.push(reason);
  };
}

function log(size: number, modified_ms: number): PaneLogMetadata {
  return { size, modified_ms, file_name: 'x' };
}

let bridge: FakeBridge;
let ws: FakeWorkspace;
let flow: CloseFlowController;

function setUp(panes: Array<[number, FakePane]>): void {
  ws = new FakeWorkspace(new Map(panes));
  flow = new CloseFlowController(ws);
  bridge
    .handle('get_pane_log_metadata', ({ paneId }) => {
      const l = ws.panes.get(paneId)?.log;
      if (l === 'fails') throw 'poisoned lock: another task failed inside';
      return l ?? log(0, 0);
    })
    .handle('quit_app', () => null)
    .handle('get_pane_log_size', () => 10);
}

beforeEach(() => {
  bridge = new FakeBridge();
  setBridge(bridge);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  setBridge(null);
  vi.restoreAllMocks();
});

describe('log names', () => {
  it('cleans names, stamps times and swaps extensions', () => {
    expect(cleanLogName('web:01/prod?')).toBe('web_01_prod_');
    expect(cleanLogName('   ')).toBe('pane');
    expect(cleanLogName(' \t ')).toBe('_'); // replaced first, then trimmed
    expect(cleanLogName(' a\u0001b ')).toBe('a_b');
    expect(logTimeStamp(T0)).toBe('2026-03-05-09-07-02');
    expect(proposedLogFileName('web01', T0)).toBe('output-web01-2026-03-05-09-07-02.log');
    expect(fileNameWithFormat('output-web01-2026-03-05-09-07-02.log', 'html')).toBe('output-web01-2026-03-05-09-07-02.html');
    expect(fileNameWithFormat('a.b.log', 'raw')).toBe('a.b.raw');
    expect(fileNameWithFormat('noext', 'txt')).toBe('noext.txt');
    expect(fileNameWithFormat('dir.d/name', 'log')).toBe('dir.d/name.log');
    expect(fileNameWithFormat('x.log', 'whatever')).toBe('x.log');
  });
});

describe('closePanesWithLogCheck', () => {
  it('closes file panes at once and never asks about them', async () => {
    setUp([[1, { type: 'SftpFiler', log: log(50, T0) }], [2, { type: 'LocalFiler' }]]);
    await flow.closePanesWithLogCheck([1, 2], true);
    expect(ws.closed).toEqual([[1, 2]]);
    expect(flow.get().open).toBe(false);
    expect(bridge.callsOf('get_pane_log_metadata')).toEqual([]);
    expect(bridge.callsOf('quit_app')).toHaveLength(1);
  });

  it('asks nothing when confirm_on_close_pane is off', async () => {
    setUp([[1, { log: log(50, T0) }]]);
    ws.confirm = false;
    await flow.closePanesWithLogCheck([1], true);
    expect(ws.closed).toEqual([[1]]);
    expect(bridge.callsOf('quit_app')).toHaveLength(1);
    expect(flow.get().open).toBe(false);
  });

  it('lists unsaved, non-empty logs newest first', async () => {
    setUp([
      [1, { host: 'web01', log: log(100, T0) }],
      [2, { name: 'bash-1', log: log(5, T0 + 60_000) }],
      [3, { host: 'db', saved: true, log: log(100, T0) }], // saved and silent since
      [4, { host: 'empty', log: log(0, T0) }], // nothing in its log
      [5, { host: 'broken', log: 'fails' }], // metadata failed: nothing to save
      [6, { log: log(7, 0) }], // no time: now
      [7, { type: 'LocalFiler' }],
    ]);
    const before = Date.now();
    await flow.closePanesWithLogCheck([1, 2, 3, 4, 5, 6, 7], false);
    const v = flow.get();
    expect(v.open).toBe(true);
    expect(v.rows.map((r) => r.paneId)).toEqual([6, 2, 1]);
    expect(v.rows[0].updatedAt).toBeGreaterThanOrEqual(before);
    expect(v.rows[0].hostAlias).toBe('6');
    expect(v.rows[1]).toEqual({ paneId: 2, updatedAt: T0 + 60_000, hostAlias: 'bash-1', fileName: 'output-bash-1-2026-03-05-09-08-02.log', format: 'log', checked: true });
    expect(v.rows[2].fileName).toBe('output-web01-2026-03-05-09-07-02.log');
    expect(ws.closed).toEqual([]); // the file pane waits for the dialog with the terminals
  });

  it('marks the rows of logs that stopped short with how much they hold', async () => {
    setUp([
      [1, { host: 'web01', log: log(100, T0), stoppedAfter: 4_194_304 }],
      [2, { host: 'db', log: log(5, T0 + 60_000) }],
    ]);
    await flow.closePanesWithLogCheck([1, 2], false);
    const rows = flow.get().rows;
    expect(rows.find((r) => r.paneId === 1)?.incompleteAfter).toBe(4_194_304);
    expect(rows.find((r) => r.paneId === 2)).not.toHaveProperty('incompleteAfter');
  });

  it('lists and marks a log the backend says is incomplete, also one that holds nothing', async () => {
    setUp([
      [1, { host: 'restored', log: { ...log(524_288, T0), incomplete_after: 524_288 } }], // cut short in an earlier run
      [2, { host: 'readonly', log: { ...log(0, 0), incomplete_after: 0 } }], // its log could not be opened
      [3, { host: 'empty', log: { ...log(0, T0), incomplete_after: null } }],
    ]);
    await flow.closePanesWithLogCheck([1, 2, 3], false);
    const rows = flow.get().rows;
    expect(rows.map((r) => r.paneId).sort()).toEqual([1, 2]);
    expect(rows.find((r) => r.paneId === 1)?.incompleteAfter).toBe(524_288);
    expect(rows.find((r) => r.paneId === 2)?.incompleteAfter).toBe(0);
  });

  it('on quit nothing closes before the answer: Cancel keeps every pane, Don\u2019t Save closes the file panes first', async () => {
    const panes: Array<[number, FakePane]> = [
      [1, { host: 'web01', log: log(100, T0) }],
      [2, { type: 'SftpFiler' }],
      [3, { type: 'LocalFiler' }],
    ];
    setUp(panes);
    await flow.closePanesWithLogCheck([1, 2, 3], true);
    expect(flow.get().open).toBe(true);
    expect(ws.closed).toEqual([]);
    flow.cancel();
    expect(ws.closed).toEqual([]);
    expect(bridge.callsOf('quit_app')).toEqual([]);

    await flow.closePanesWithLogCheck([1, 2, 3], true);
    expect(ws.closed).toEqual([]);
    await flow.dontSave();
    expect(ws.closed).toEqual([[2, 3, 1]]);
    expect(bridge.callsOf('quit_app')).toHaveLength(1);
  });

  it('closes at once when no log would be lost', async () => {
    setUp([[1, { saved: true, log: log(9, T0) }], [2, { log: log(0, T0) }]]);
    await flow.closePanesWithLogCheck([1, 2], true);
    expect(flow.get().open).toBe(false);
    expect(ws.closed).toEqual([[1, 2]]);
    expect(bridge.callsOf('quit_app')).toHaveLength(1);
  });
});

describe('the dialog', () => {
  beforeEach(async () => {
    setUp([
      [1, { host: 'web01', log: log(100, T0) }],
      [2, { host: 'db01', log: log(100, T0 + 1000) }],
      [3, { host: 'quiet', saved: true, log: log(100, T0) }],
    ]);
    await flow.closePanesWithLogCheck([1, 2, 3], true);
  });

  it('Cancel closes nothing and forgets the request', async () => {
    flow.cancel();
    expect(flow.get()).toEqual({ open: false, rows: [], error: null });
    await flow.dontSave(); // nothing pending any more
    expect(ws.closed).toEqual([]);
    expect(bridge.callsOf('quit_app')).toEqual([]);
  });

  it("Don't Save closes the panes, then quits", async () => {
    await flow.dontSave();
    expect(flow.get().open).toBe(false);
    expect(ws.closed).toEqual([[1, 2, 3]]);
    expect(bridge.callsOf('quit_app')).toHaveLength(1);
  });

  it('Save Checked with no row checked acts as Don\u2019t Save', async () => {
    flow.setChecked(1, false);
    flow.setChecked(2, false);
    await flow.saveChecked();
    expect(bridge.callsOf('select_save_log_directory')).toEqual([]);
    expect(ws.closed).toEqual([[1, 2, 3]]);
  });

  it('a cancelled folder choice keeps the dialog as it was', async () => {
    bridge.handle('select_save_log_directory', () => {
      throw 'Directory selection cancelled';
    });
    flow.setFormat(2, 'html');
    flow.setChecked(1, false);
    const before = flow.get();
    await flow.saveChecked();
    expect(flow.get()).toBe(before);
    expect(before.rows.find((r) => r.paneId === 2)?.format).toBe('html');
    expect(ws.closed).toEqual([]);
  });

  it('a folder dialog that cannot be shown says so in the dialog and closes nothing', async () => {
    bridge.handle('select_save_log_directory', () => {
      throw 'No file dialog can be shown: this run has no window';
    });
    const rows = flow.get().rows;
    await flow.saveChecked();
    expect(flow.get()).toEqual({ open: true, rows, error: 'No file dialog can be shown: this run has no window' });
    expect(bridge.callsOf('save_logs_to_directory')).toEqual([]);
    expect(ws.closed).toEqual([]);
  });

  it('saves the checked rows in their formats, then closes and quits', async () => {
    bridge.handle('select_save_log_directory', () => '/home/ann/logs').handle('save_logs_to_directory', () => null);
    flow.setFormat(2, 'html');
    await flow.saveChecked();
    expect(bridge.callsOf('save_logs_to_directory')).toEqual([
      {
        directory: '/home/ann/logs',
        paneData: [
          { pane_id: 2, file_name: 'output-db01-2026-03-05-09-07-03.html', format: 'html' },
          { pane_id: 1, file_name: 'output-web01-2026-03-05-09-07-02.log', format: 'log' },
        ],
      },
    ]);
    expect(ws.markedSaved).toEqual([2, 1]);
    expect(ws.closed).toEqual([[1, 2, 3]]);
    expect(bridge.callsOf('quit_app')).toHaveLength(1);
  });

  it('a failed batch closes nothing and comes back with what was not saved', async () => {
    setUp([
      [1, { host: 'a', log: log(1, T0 + 3000) }],
      [2, { host: 'b', log: log(1, T0 + 2000) }],
      [3, { host: 'c', log: log(1, T0 + 1000) }],
    ]);
    await flow.closePanesWithLogCheck([1, 2, 3], true);
    bridge.handle('select_save_log_directory', () => '/full').handle('save_logs_to_directory', () => {
      throw 'Failed to save log for pane 2: No space left on device';
    });
    await flow.saveChecked();
    const v = flow.get();
    expect(v.open).toBe(true);
    expect(v.error).toBe('Failed to save log for pane 2: No space left on device');
    expect(v.rows.map((r) => r.paneId)).toEqual([2, 3]); // pane 1 was written before the failure
    expect(ws.markedSaved).toEqual([1]);
    expect(ws.closed).toEqual([]);
    expect(bridge.callsOf('quit_app')).toEqual([]);

    // Leaving them unsaved is still possible, and the window close then goes through.
    await flow.dontSave();
    expect(ws.closed).toEqual([[1, 2, 3]]);
    expect(bridge.callsOf('quit_app')).toHaveLength(1);
  });

  it('a batch that fails as a whole keeps every row', async () => {
    bridge.handle('select_save_log_directory', () => '/gone').handle('save_logs_to_directory', () => {
      throw 'Invalid directory path';
    });
    await flow.saveChecked();
    expect(flow.get().rows.map((r) => r.paneId)).toEqual([2, 1]);
    expect(flow.get().error).toBe('Invalid directory path');
    expect(ws.markedSaved).toEqual([]);
  });

  it('a second request while the dialog is open replaces the first', async () => {
    await flow.closePanesWithLogCheck([1], false);
    await flow.dontSave();
    expect(ws.closed).toEqual([[1]]);
    expect(bridge.callsOf('quit_app')).toEqual([]);
  });
});

describe('handleSaveLog', () => {
  it('marks the log saved only when it was saved', async () => {
    setUp([[4, { name: 'web01' }], [5, {}]]);
    const answers = [true, false];
    bridge.handle('save_log', () => answers.shift() ?? false);
    await flow.handleSaveLog(4);
    await flow.handleSaveLog(5);
    expect(bridge.callsOf('save_log')).toEqual([
      { paneId: 4, paneName: 'web01' },
      { paneId: 5, paneName: '5' },
    ]);
    expect(ws.markedSaved).toEqual([4]);
  });

  it.each([
    ['a run without a window', 'No file dialog can be shown: this run has no window'],
    ['a write error', 'No such file or directory'],
  ])('shows %s to the user and keeps the pane unsaved', async (_case, reason) => {
    setUp([[4, {}]]);
    bridge.handle('save_log', () => {
      throw reason;
    });
    await flow.handleSaveLog(4);
    expect(ws.markedSaved).toEqual([]);
    expect(ws.failures).toEqual([reason]);
    expect(console.error).toHaveBeenCalledWith(`[App] save_log error for pane 4: ${reason}`);
  });

  it('says nothing when the user cancels the dialog', async () => {
    setUp([[4, {}]]);
    bridge.handle('save_log', () => false);
    await flow.handleSaveLog(4);
    expect(ws.failures).toEqual([]);
    expect(ws.markedSaved).toEqual([]);
  });

});
