// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { i18n, initI18n } from '../../i18n';
import { SaveLogConfirmDialog, type SaveLogConfirmDialogProps } from './SaveLogConfirmDialog';

beforeAll(() => {
  initI18n('en');
});
afterEach(cleanup);

const T0 = new Date(2026, 2, 5, 9, 7, 2).getTime();

function props(over: Partial<SaveLogConfirmDialogProps> = {}): SaveLogConfirmDialogProps {
  return {
    isOpen: true,
    rows: [
      { paneId: 3, updatedAt: T0, hostAlias: 'web01', fileName: 'output-web01-2026-03-05-09-07-02.log', format: 'html', checked: true },
      { paneId: 7, updatedAt: 0, hostAlias: '', fileName: 'output-pane-x.log', format: 'log', checked: false },
    ],
    onToggle: vi.fn(),
    onFormatChange: vi.fn(),
    onSave: vi.fn(),
    onDontSave: vi.fn(),
    onCancel: vi.fn(),
    ...over,
  };
}

describe('SaveLogConfirmDialog', () => {
  it('lists the rows with their names in the chosen form', () => {
    render(<SaveLogConfirmDialog {...props()} />);
    const dialog = screen.getByRole('dialog', { name: /Unsaved Logs/ });
    expect(dialog.textContent).toContain('Some terminal logs have not been saved yet.');
    const first = screen.getByTestId('unsaved-log-3');
    expect(within(first).getByText('output-web01-2026-03-05-09-07-02.html').getAttribute('title')).toBe('output-web01-2026-03-05-09-07-02.html');
    expect((within(first).getByRole('combobox') as HTMLSelectElement).value).toBe('html');
    expect((within(first).getByRole('switch') as HTMLInputElement).checked).toBe(true);
    const second = screen.getByTestId('unsaved-log-7');
    expect(within(second).getAllByText('-')).toHaveLength(2); // no time, no host
    expect((within(second).getByRole('switch') as HTMLInputElement).checked).toBe(false);
    const names = within(dialog)
      .getAllByRole('button')
      .map((b) => b.textContent);
    expect(names).toEqual(['x', 'Cancel', 'Save Checked', "Don't Save"]);
  });

  it('says which logs stopped short, and where', () => {
    const rows = props().rows.map((r) => (r.paneId === 7 ? { ...r, incompleteAfter: 4_194_304 } : r));
    render(<SaveLogConfirmDialog {...props({ rows })} />);
    expect(within(screen.getByTestId('unsaved-log-7')).getByTestId('unsaved-log-incomplete').textContent).toBe(
      'Incomplete: output is missing after 4,194,304 bytes of the log',
    );
    expect(within(screen.getByTestId('unsaved-log-3')).queryByTestId('unsaved-log-incomplete')).toBeNull();
  });

  it('passes changes and choices on', () => {
    const p = props();
    render(<SaveLogConfirmDialog {...p} />);
    const row = screen.getByTestId('unsaved-log-7');
    fireEvent.change(within(row).getByRole('combobox'), { target: { value: 'raw' } });
    fireEvent.click(within(row).getByRole('switch'));
    expect(p.onFormatChange).toHaveBeenCalledWith(7, 'raw');
    expect(p.onToggle).toHaveBeenCalledWith(7, true);
    fireEvent.click(screen.getByRole('button', { name: 'Save Checked' }));
    fireEvent.click(screen.getByRole('button', { name: "Don't Save" }));
    expect(p.onSave).toHaveBeenCalledTimes(1);
    expect(p.onDontSave).toHaveBeenCalledTimes(1);
    // The title bar's "x" and the Cancel button both carry the name Cancel.
    const [closeX, cancel] = screen.getAllByRole('button', { name: 'Cancel' });
    expect(closeX.textContent).toBe('x');
    fireEvent.click(cancel);
    expect(p.onCancel).toHaveBeenCalledTimes(1);
    fireEvent.click(closeX);
    expect(p.onCancel).toHaveBeenCalledTimes(2);
  });

  it('Escape cancels before anything else sees it', () => {
    const p = props();
    const area = document.createElement('textarea');
    document.body.appendChild(area);
    const seen: string[] = [];
    area.addEventListener('keydown', (e) => seen.push(e.key));
    render(<SaveLogConfirmDialog {...p} />);
    area.focus();
    fireEvent.keyDown(area, { key: 'Escape' });
    expect(p.onCancel).toHaveBeenCalledTimes(1);
    expect(seen).toEqual([]);
    area.remove();
  });

  it('shows why a save failed, and nothing when closed', () => {
    const { rerender } = render(<SaveLogConfirmDialog {...props({ error: 'Failed to save log for pane 3: No space left on device' })} />);
    expect(screen.getByRole('alert').textContent).toContain('No space left on device');
    rerender(<SaveLogConfirmDialog {...props({ isOpen: false })} />);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['en', 'Not every log could be saved, so no pane was closed: No file dialog can be shown: this run has no window.'],
    ['ja', '保存できなかったログがあるため、ペインは閉じていません: ウィンドウのない実行のため、ファイルダイアログを表示できません。'],
  ] as const)('says in %s that no folder can be asked for without a window', async (lang, want) => {
    await i18n.changeLanguage(lang);
    try {
      render(<SaveLogConfirmDialog {...props({ error: 'No file dialog can be shown: this run has no window' })} />);
      expect(screen.getByRole('alert').textContent).toBe(want);
    } finally {
      await i18n.changeLanguage('en');
    }
  });
});
