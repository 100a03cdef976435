// What the file pane's component tests share: entries, and a fake bridge per test with the start-up
// commands answered, English texts and the pane's console lines kept quiet.
import { cleanup } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, vi } from 'vitest';
import { FakeBridge, setBridge } from '../bridge';
import { i18n, initI18n } from '../i18n';
import type { FileEntry } from './types';

export function entry(name: string, over: Partial<FileEntry> = {}): FileEntry {
  return { name, is_dir: false, is_symlink: false, size: 0, created: '', modified: '', owner: null, group: null, attributes: null, ...over };
}

// Registers the hooks; the returned function gives the current test's bridge. Hooks a test file adds
// after this call run after these.
export function paneTestBridge(): () => FakeBridge {
  let bridge: FakeBridge | null = null;
  beforeAll(() => {
    initI18n('en');
  });
  beforeEach(() => {
    bridge = new FakeBridge();
    setBridge(bridge);
    bridge.handle('get_host_mac_address', () => '02:00:00:00:00:01');
    bridge.handle('load_settings', () => ({ filer_column_widths: [] }) as never);
    void i18n.changeLanguage('en');
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    cleanup();
    setBridge(null);
    vi.restoreAllMocks();
  });
  return () => bridge!;
}
