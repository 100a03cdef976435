import { describe, expect, it } from 'vitest';
import { parseSession, serializeSession, type SessionData } from './session';

describe('parseSession', () => {
  it('reads back what serializeSession wrote', () => {
    const data: SessionData = {
      panes: [
        { id: 0, host: '', shellType: 'bash', name: 'bash-1', baseName: 'bash', serializedContent: '\x1b[1mhi', wasConnected: true, color: '#112233' },
        { id: 3, host: 'db', shellType: 'ssh', name: 'db:sftp', baseName: '', serializedContent: '', wasConnected: false, paneType: 'SftpFiler' },
      ],
      gridConfig: { pane_ids: [0, 3], rows: 1, cols: 2 },
      layoutMode: 'grid-column',
      maxGridCols: 3,
      maxGridRows: 4,
      colSizes: [2, 1, 1, 1, 1, 1, 1, 1],
      rowSizes: [1, 1, 1, 1, 1, 1, 1, 1],
      activePaneId: 3,
    };
    expect(parseSession(serializeSession(data))).toEqual(data);
  });

  it('fills the defaults of absent fields', () => {
    const s = parseSession('{"panes":[{"id":2}],"gridConfig":{"pane_ids":[2],"rows":1,"cols":1}}');
    expect(s.layoutMode).toBe('tab');
    expect(s.maxGridCols).toBe(5);
    expect(s.maxGridRows).toBe(5);
    expect(s.colSizes).toEqual([1, 1, 1, 1, 1, 1, 1, 1]);
    expect(s.activePaneId).toBe(0);
    expect(s.panes).toEqual([{ id: 2, host: '', shellType: '', name: '', baseName: '', serializedContent: '', wasConnected: false }]);
  });

  it.each([
    ['an empty object', '{}'],
    ['no gridConfig', '{"panes":[]}'],
    ['pane ids out of range', '{"panes":[],"gridConfig":{"pane_ids":[256]}}'],
    ['not JSON', 'panes'],
    ['an array', '[]'],
  ])('rejects %s', (_n, text) => {
    expect(() => parseSession(text)).toThrow();
  });
});
