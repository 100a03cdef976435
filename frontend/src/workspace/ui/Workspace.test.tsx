// @vitest-environment jsdom
// The workspace alone, before any other area has plugged in: nothing it offers lights up and shows
// nothing, and a command that fails says so.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, setBridge } from '../../bridge';
import { i18n, initI18n } from '../../i18n';
import { DEFAULT_SETTINGS } from '../../settings';
import type { GridConfig } from '../types';
import { terminalSettingsOf, WorkspaceController } from '../workspaceController';
import { Workspace } from './Workspace';

beforeAll(() => {
  initI18n('en');
});

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  bridge.handle('save_session', () => null).handle('get_system_fonts', () => []);
  setBridge(bridge);
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  // What the pane area measures with, missing from jsdom.
  vi.stubGlobal('ResizeObserver', class { observe() {} unobserve() {} disconnect() {} });
  vi.stubGlobal('matchMedia', () => ({ matches: false, addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {} }));
});
afterEach(() => {
  cleanup();
  setBridge(null);
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function renderWorkspace(grid: GridConfig): WorkspaceController {
  const c = new WorkspaceController(terminalSettingsOf(DEFAULT_SETTINGS));
  render(
    <Workspace controller={c} settings={DEFAULT_SETTINGS} gridConfig={grid} onGridConfigChange={() => {}} restoredSession={null} liveWorkspace={null} onStartViewChange={() => {}} isDemo={false} />,
  );
  return c;
}

describe('Workspace without the other areas', () => {
  it('draws only the toolbar buttons whose views exist', () => {
    renderWorkspace({ rows: 0, cols: 0, pane_ids: [] });
    const toolbar = screen.getByTestId('workspace-toolbar');
    expect(within(toolbar).getAllByRole('button').map((b) => b.dataset.testid)).toEqual(['toolbar-session', 'toolbar-layout']);
  });

  it('a file pane says it is not available and its status ends in Error', async () => {
    const c = renderWorkspace({ rows: 1, cols: 1, pane_ids: [0] });
    act(() => c.cell.set({ panes: new Map([[0, { type: 'LocalFiler', host: 'bash', shellType: 'bash', name: 'bash:local', baseName: '' }]]) }));
    expect(screen.getByTestId('pane-unavailable').textContent).toBe('This function is not available in this version.');
    await waitFor(() => expect(c.state.statuses.get(0)).toBe('Error'));
    expect(document.querySelector('[data-status]')?.getAttribute('data-status')).toBe('Error');
  });

  it.each([
    ['en', 'The log could not be saved: No file dialog can be shown: this run has no window.'],
    ['ja', 'ログを保存できませんでした: ウィンドウのない実行のため、ファイルダイアログを表示できません。'],
  ] as const)('shows a failed Save Log in %s until dismissed', async (lang, shown) => {
    const c = renderWorkspace({ rows: 0, cols: 0, pane_ids: [] });
    try {
      await act(() => i18n.changeLanguage(lang));
      act(() => c.reportFailure('saveLog', 'No file dialog can be shown: this run has no window'));
      expect(screen.getByTestId('workspace-failure').textContent).toBe(shown);
      fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'OK' }));
      expect(screen.queryByTestId('workspace-failure')).toBeNull();
      expect(c.state.failure).toBeNull();
    } finally {
      await act(() => i18n.changeLanguage('en'));
    }
  });
});
