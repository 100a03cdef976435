// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { initI18n } from '../../i18n';
import type { PaneInfo } from '../store';
import type { PaneStatus } from '../types';
import { PaneBar, type PaneBarProps } from './PaneBar';

beforeAll(() => {
  initI18n('en');
});
afterEach(cleanup);

const terminal: PaneInfo = { type: 'Terminal', host: 'web1', shellType: 'ssh', name: 'web1-2', baseName: 'web1', color: '#112233' };

function bar(over: Partial<PaneBarProps> = {}) {
  const props: PaneBarProps = {
    paneId: 4,
    info: terminal,
    status: 'Connected',
    active: false,
    isTab: false,
    hasNewOutput: false,
    broadcastOn: false,
    searchOpen: false,
    renaming: false,
    onActivate: vi.fn(),
    onRenameDone: vi.fn(),
    onBroadcastToggle: vi.fn(),
    onSearch: vi.fn(),
    onCounterpart: vi.fn(),
    onMenuButton: vi.fn(),
    onContextMenu: vi.fn(),
    onClose: vi.fn(),
    ...over,
  };
  render(<PaneBar {...props} />);
  return props;
}

describe('PaneBar', () => {
  it.each([
    ['Connecting', 'connecting', ''],
    ['Error', 'error', '!'],
    ['Disconnected', 'disconnected', ''],
    ['Connected', 'connected', '●'],
  ] as const)('shows %s', (status, cls, text) => {
    bar({ status: status as PaneStatus });
    const icon = screen.getByTestId('pane-bar').querySelector('.bq-pane-status')!;
    expect(icon.className).toContain(cls);
    expect(icon.textContent).toBe(text);
  });

  it('a pane without a status shows as connecting; a file pane shows a square; a disconnected name is marked', () => {
    bar({ status: undefined });
    expect(screen.getByTestId('pane-bar').querySelector('[data-status="Connecting"]')).not.toBeNull();
    cleanup();
    bar({ info: { ...terminal, type: 'SftpFiler' } });
    expect(screen.getByTestId('pane-bar').querySelector('.bq-pane-status')!.textContent).toBe('■');
    expect(screen.queryByTestId('pane-broadcast')).toBeNull();
    expect(screen.getByTestId('pane-terminal')).not.toBeNull();
    cleanup();
    bar({ status: 'Disconnected' });
    expect(screen.getByTestId('pane-name').className).toContain('error');
  });

  it('pulses only in tab layout with unseen output', () => {
    bar({ isTab: true, hasNewOutput: true });
    expect(screen.getByTestId('pane-tab').querySelector('.pulse')).not.toBeNull();
    cleanup();
    bar({ isTab: false, hasNewOutput: true });
    expect(screen.getByTestId('pane-bar').querySelector('.pulse')).toBeNull();
  });

  it('buttons act without activating the pane through the bar', () => {
    const p = bar();
    fireEvent.mouseDown(screen.getByTestId('pane-broadcast'));
    fireEvent.click(screen.getByTestId('pane-broadcast'));
    fireEvent.click(screen.getByTestId('pane-search'));
    fireEvent.click(screen.getByTestId('pane-close'));
    expect(p.onBroadcastToggle).toHaveBeenCalledTimes(1);
    expect(p.onSearch).toHaveBeenCalledTimes(1);
    expect(p.onClose).toHaveBeenCalledTimes(1);
    expect(p.onActivate).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByTestId('pane-name'));
    expect(p.onActivate).toHaveBeenCalledTimes(1);
  });

  it('rename: Enter applies the trimmed text, an empty text or Escape or leaving the field cancels', () => {
    let p = bar({ renaming: true });
    const field = () => screen.getByTestId('pane-rename') as HTMLInputElement;
    expect(field().value).toBe('web1-2');
    fireEvent.change(field(), { target: { value: '  db main  ' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(p.onRenameDone).toHaveBeenCalledWith('db main');
    cleanup();
    for (const finish of [
      () => (fireEvent.change(field(), { target: { value: '   ' } }), fireEvent.keyDown(field(), { key: 'Enter' })),
      () => fireEvent.keyDown(field(), { key: 'Escape' }),
      () => fireEvent.blur(field()),
    ]) {
      p = bar({ renaming: true });
      finish();
      expect(p.onRenameDone).toHaveBeenCalledTimes(1);
      expect(p.onRenameDone).toHaveBeenCalledWith(null);
      cleanup();
    }
  });
});
