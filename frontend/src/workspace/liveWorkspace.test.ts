import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, setBridge } from '../bridge';
import { describeWorkspace, DescriptionPublisher, readDescription } from './liveWorkspace';
import { StateCell } from '../common';
import { initialState, type PaneInfo, type PanelsState, type WorkspaceState } from './store';

const PANELS: PanelsState = {
  session: { open: false, pinned: false, side: 'left' },
  assistant: { open: false, pinned: false, side: 'right' },
  filePreview: { open: false, pinned: false, side: 'right' },
  settings: false,
  sshAgent: false,
};

function state(over: Partial<WorkspaceState> = {}): WorkspaceState {
  return { ...initialState(PANELS), ...over };
}

const bash: PaneInfo = { type: 'Terminal', host: '', shellType: 'bash', name: 'bash-1', baseName: 'bash', color: '#123456' };
const files: PaneInfo = { type: 'SftpFiler', host: 'web', shellType: 'ssh', name: 'web:sftp', baseName: '' };

describe('the workspace description', () => {
  it('is null before the first grid, and reads back what it describes', () => {
    expect(describeWorkspace(state())).toBeNull();
    const s = state({
      gridConfig: { rows: 1, cols: 2, pane_ids: [4, 9] },
      panes: new Map([
        [4, bash],
        [9, files],
      ]),
      layoutMode: 'grid-column',
      maxGridRows: 3,
      colSizes: [2, 1],
      activePaneId: 9,
    });
    const read = readDescription(describeWorkspace(s));
    expect([...read.panes]).toEqual([
      [4, bash],
      [9, files],
    ]);
    expect(read.layout).toMatchObject({ layoutMode: 'grid-column', maxGridRows: 3, colSizes: [2, 1], activePaneId: 9 });
  });

  it.each([
    ['no description', null],
    ['text that is not JSON', '{"panes": ['],
    ['an array', '[1,2]'],
    ['panes of the wrong shape', '{"panes": [null, 5, {"name": "no id"}, {"id": "7"}], "layoutMode": "mosaic", "colSizes": [1, "x"]}'],
  ])('takes the defaults from %s', (_n, text) => {
    const read = readDescription(text);
    expect(read.panes.size).toBe(0);
    expect(read.layout).toMatchObject({ layoutMode: 'tab', maxGridCols: 5, maxGridRows: 5, activePaneId: null });
    expect(read.layout.colSizes).toHaveLength(8);
  });

  it('keeps what it can of a pane and makes an unknown kind a terminal', () => {
    const read = readDescription('{"panes": [{"id": 2, "type": "Printer", "host": 7, "shellType": "zsh"}]}');
    expect(read.panes.get(2)).toEqual({ type: 'Terminal', host: '', shellType: 'zsh', name: '', baseName: '' });
  });
});

describe('DescriptionPublisher', () => {
  let fake: FakeBridge;
  beforeEach(() => {
    fake = new FakeBridge().handle('set_live_workspace', () => null);
    setBridge(fake);
  });
  afterEach(() => setBridge(null));

  it('sends the description once the grid exists and again only when it changes', () => {
    const cell = new StateCell(state());
    const publisher = new DescriptionPublisher(cell);
    publisher.start();
    cell.set({ activePaneId: 3 });
    expect(fake.callsOf('set_live_workspace')).toHaveLength(0);
    cell.set({ gridConfig: { rows: 1, cols: 1, pane_ids: [0] }, panes: new Map([[0, bash]]) });
    expect(fake.callsOf('set_live_workspace')).toHaveLength(1);
    // Output flags and search do not change what is taken over.
    cell.set({ newOutput: new Set([0]) });
    expect(fake.callsOf('set_live_workspace')).toHaveLength(1);
    cell.set({ panes: new Map([[0, { ...bash, name: 'renamed' }]]) });
    const sent = fake.callsOf('set_live_workspace');
    expect(sent).toHaveLength(2);
    expect(readDescription((sent[1] as { workspace: string }).workspace).panes.get(0)?.name).toBe('renamed');
  });

  it('logs a failed send and goes on', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    fake.handle('set_live_workspace', () => Promise.reject('bridge: the connection to the backend was lost'));
    const cell = new StateCell(state({ gridConfig: { rows: 0, cols: 0, pane_ids: [] } }));
    new DescriptionPublisher(cell).start();
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith('[App] set_live_workspace error:', 'bridge: the connection to the backend was lost'));
    warn.mockRestore();
  });
});
