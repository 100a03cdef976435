// @vitest-environment jsdom
// The workspace alone, before any other area has plugged in: nothing it offers lights up and shows
// nothing, and a command that fails says so; the pane area creates its views at their cells' size.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, setBridge } from '../../bridge';
import { i18n, initI18n } from '../../i18n';
import { DEFAULT_SETTINGS } from '../../settings';
import type { GridConfig } from '../types';
import { terminalSettingsOf } from '../terminalSettings';
import { WorkspaceController } from '../workspaceController';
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

// `prepare` sees the controller before the first render.
function renderWorkspace(grid: GridConfig, prepare: (c: WorkspaceController) => void = () => {}): WorkspaceController {
  const c = new WorkspaceController(terminalSettingsOf(DEFAULT_SETTINGS));
  prepare(c);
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

// The area's box as a laid-out page would give it; jsdom lays nothing out.
function areaMeasures(width: number, height: number): void {
  const real = HTMLElement.prototype.getBoundingClientRect;
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    return this.classList.contains('bq-pane-area') ? new DOMRect(0, 0, width, height) : real.call(this);
  });
}

// A view created in the one-column grid drawn before the area is measured, and split a moment
// later, would narrow with the output it already took, and cut the line its cursor is on.
describe('the pane area', () => {
  it.each([
    ['side by side where the width allows', 1246, { rows: 1, cols: 2, pane_ids: [0, 1] }, '1fr 1fr / 1fr'],
    ['stacked where it does not', 500, { rows: 2, cols: 1, pane_ids: [0, 1] }, '1fr / 1fr 1fr'],
    ['three across a wide area', 1246, { rows: 1, cols: 3, pane_ids: [0, 1, 2] }, '1fr 1fr 1fr / 1fr'],
  ])('creates the views of a grid only at the shape its measured size gives: %s', (_name, width, grid: GridConfig, shape) => {
    areaMeasures(width, 739);
    // The grid's shape each time views are created (an empty grid has no area and no views).
    const shapes: string[] = [];
    renderWorkspace(grid, (c) => {
      c.cell.set({ layoutMode: 'grid' });
      vi.spyOn(c.terminals, 'createMissingViews').mockImplementation(() => {
        const area = document.querySelector<HTMLElement>('.bq-pane-area');
        if (area) shapes.push(`${area.style.gridTemplateColumns} / ${area.style.gridTemplateRows}`);
      });
    });
    expect(shapes.length).toBeGreaterThan(0);
    expect(new Set(shapes)).toEqual(new Set([shape]));
  });
});
