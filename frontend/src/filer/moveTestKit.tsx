// What the tests of the paste, upload and download flows share: file panes side by side on the fake
// bridge with one clipboard between them, as the workspace hands it to them, and finders for what
// the user sees. `useMoveKit()` installs the fresh bridge and listings before each test.
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeAll, beforeEach, expect, vi } from 'vitest';
import { FakeBridge, setBridge } from '../bridge';
import { i18n, initI18n } from '../i18n';
import { FilerPane } from './FilerPane';
import './index';
import './MoveActions';
import type { DirListing, FileEntry, FilerClipboard, FilerPaneType } from './types';

export function entry(name: string, over: Partial<FileEntry> = {}): FileEntry {
  return { name, is_dir: false, is_symlink: false, size: 0, created: '', modified: '', owner: null, group: null, attributes: null, ...over };
}

// A promise the test settles, for a command that is still running.
export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// Replaced before each test.
export const kit = {
  bridge: new FakeBridge(),
  dirs: {} as Record<string, FileEntry[]>,
  // What the flows wrote with console.error, one line per call.
  errors: [] as string[],
  // Every clipboard a pane handed to the workspace.
  clipboards: [] as Array<FilerClipboard | null>,
};

export function useMoveKit(): void {
  beforeAll(() => {
    initI18n('en');
  });
  beforeEach(() => {
    kit.bridge = new FakeBridge();
    setBridge(kit.bridge);
    kit.clipboards = [];
    kit.errors = [];
    kit.dirs = {
      '/home/me': [entry('a.txt'), entry('b.txt'), entry('sub', { is_dir: true })],
      '/home/me/sub': [entry('inner.txt')],
      '/srv': [entry('dest', { is_dir: true })],
      '/srv/dest': [],
    };
    const b = kit.bridge;
    b.handle('get_host_mac_address', ({ host }) => (host === 'elsewhere' ? '02:00:00:00:00:99' : '02:00:00:00:00:01'));
    b.handle('verify_ssh_host_connection', () => null);
    b.handle('load_settings', () => ({ filer_column_widths: [] }) as never);
    b.handle('filer_list_dir', ({ path }): DirListing => {
      const p = path === '~' ? '/home/me' : path;
      if (!kit.dirs[p]) throw `No such file or directory (os error 2): ${p}`;
      return { path: p, entries: kit.dirs[p], error: null };
    });
    void i18n.changeLanguage('en');
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation((...a: unknown[]) => void kit.errors.push(a.map(String).join(' ')));
  });
  afterEach(() => {
    cleanup();
    setBridge(null);
    vi.restoreAllMocks();
  });
}

export interface PaneSpec {
  id: number;
  type: FilerPaneType;
  path: string;
  shell?: string;
  host?: string;
}

export const LOCAL_A: PaneSpec = { id: 1, type: 'LocalFiler', path: '/home/me' };
export const LOCAL_B: PaneSpec = { id: 2, type: 'LocalFiler', path: '/srv' };
export const SFTP: PaneSpec = { id: 5, type: 'SftpFiler', path: '/home/me', host: 'box', shell: 'ssh' };
// The pane keys the SFTP pane sends.
export const SFTP_KEYS = { paneId: 5, paneType: 'SftpFiler', shellType: 'ssh', host: 'box' };

function Workspace({ panes }: { panes: PaneSpec[] }) {
  const [clipboard, setClipboard] = useState<FilerClipboard | null>(null);
  return (
    <>
      {panes.map((p) => (
        <FilerPane
          key={p.id}
          paneId={p.id}
          paneType={p.type}
          initialPath={p.path}
          shellType={p.shell ?? 'bash'}
          host={p.host ?? ''}
          onPaneStatusChange={() => {}}
          clipboard={clipboard}
          onClipboardChange={(c) => {
            kit.clipboards.push(c);
            setClipboard(c);
          }}
          onLlmContextChange={() => {}}
        />
      ))}
    </>
  );
}

// The panes, once each has listed its folder.
export async function mount(...panes: PaneSpec[]): Promise<HTMLElement[]> {
  render(<Workspace panes={panes} />);
  return waitFor(() => {
    const found = screen.getAllByTestId('filer-pane');
    expect(found).toHaveLength(panes.length);
    found.forEach((el) => expect(within(el).queryAllByTestId('filer-row').length).toBeGreaterThan(0));
    return found;
  });
}

export const rowOf = (pane: HTMLElement, name: string) =>
  within(pane).getAllByTestId('filer-row').find((r) => within(r).getByTestId('filer-name').textContent === name)!;
export const tool = (pane: HTMLElement, id: string) => pane.querySelector(`[data-action="${id}"]`) as HTMLButtonElement;
export const press = (pane: HTMLElement, key: string) => fireEvent.keyDown(within(pane).getByTestId('filer-list'), { key, ctrlKey: true });
export const question = () => (screen.queryByText('File Already Exists')?.closest('[role="dialog"]') ?? null) as HTMLElement | null;
export const errorDialog = () => document.querySelector('.bq-filer-error-text')?.textContent ?? null;
export const statusLine = (pane: HTMLElement) => within(pane).queryByTestId('transfer-status-text')?.textContent ?? null;
