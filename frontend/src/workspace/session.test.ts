import { afterEach, describe, expect, it } from 'vitest';
import { FakeBridge, setBridge } from '../bridge';
import { parseSession } from '../common';
import { gridShape, serializeSession, SessionWriter, type SessionData } from './session';

describe('the session the workspace writes', () => {
  it('is read back whole by the start-up reader', () => {
    const data: SessionData = {
      panes: [
        { id: 0, host: '', shellType: 'bash', name: 'bash-1', baseName: 'bash', serializedContent: '\x1b[1mhi\r\n', wasConnected: true, color: '#112233' },
        { id: 3, host: 'db', shellType: 'ssh', name: 'db', baseName: 'db', serializedContent: '', wasConnected: false },
      ],
      gridConfig: { pane_ids: [0, 3], rows: 1, cols: 2 },
      layoutMode: 'grid-column',
      maxGridCols: 3,
      maxGridRows: 4,
      colSizes: [2, 1, 1, 1, 1, 1, 1, 1],
      rowSizes: [1, 1, 1, 1, 1, 1, 1, 1],
      activePaneId: 3,
    };
    const back = parseSession(serializeSession(data));
    expect(back.panes).toEqual(data.panes);
    expect(back.gridConfig).toEqual(data.gridConfig);
    expect(back.layout).toEqual({
      layoutMode: 'grid-column',
      maxGridCols: 3,
      maxGridRows: 4,
      colSizes: data.colSizes,
      rowSizes: data.rowSizes,
      activePaneId: 3,
    });
  });
});

describe('gridShape', () => {
  it.each([
    [0, 0, 0], [1, 1, 1], [2, 1, 2], [3, 1, 3], [4, 2, 2], [5, 1, 5], [6, 2, 3],
    [7, 1, 7], [8, 2, 4], [9, 3, 3], [10, 2, 5], [11, 1, 11], [12, 3, 4], [16, 4, 4],
  ])('%i panes give %ix%i', (n, rows, cols) => {
    expect(gridShape(n)).toEqual({ rows, cols });
  });
});

describe('SessionWriter', () => {
  afterEach(() => setBridge(null));

  it('reads the screens only once the output already given to the views is parsed', async () => {
    const fake = new FakeBridge();
    const saved: string[] = [];
    fake.handle('save_session', ({ session }) => (saved.push(JSON.parse(session).panes[0].serializedContent), null));
    setBridge(fake);
    let screen = 'ws> echo lo';
    let parsed: () => void = () => {};
    const settle = () => new Promise<void>((resolve) => (parsed = resolve));
    const writer = new SessionWriter(
      () => ({
        panes: [{ id: 0, host: '', shellType: 'bash', name: 'b', baseName: 'b', serializedContent: screen, wasConnected: true }],
        gridConfig: { pane_ids: [0], rows: 1, cols: 1 },
        layoutMode: 'grid',
        maxGridCols: 2,
        maxGridRows: 2,
        colSizes: [],
        rowSizes: [],
        activePaneId: 0,
      }),
      settle,
    );
    writer.start();
    const saving = writer.saveNow();
    await Promise.resolve();
    // The rest of the echo and the command's output were still with xterm when the save began.
    screen = 'ws> echo local\r\nlocal\r\n';
    parsed();
    await saving;
    expect(saved).toEqual(['ws> echo local\r\nlocal\r\n']);
  });
});
