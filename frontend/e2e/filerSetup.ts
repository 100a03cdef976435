// What the file-pane end-to-end specs share: a saved session of terminal panes (not connected) whose
// "File Browser" buttons open file panes, the passwd entry OpenSSH's clients need, and the start-up
// dialog that may stand in the way.
import fs from 'node:fs';
import path from 'node:path';
import type { Page } from '@playwright/test';
import { DEFAULT_SETTINGS } from '../src/settings';
import type { Brisquel } from './fixtures';

export async function dismissRequirements(page: Page): Promise<void> {
  const dialog = page.getByRole('dialog', { name: /Required Program Check|必要プログラムの確認/ });
  if (await dialog.isVisible()) await dialog.getByRole('button', { name: 'OK' }).click();
}

// Terminal panes of the given shell types and hosts ("ssh" panes name a host alias), restored at start.
export function savedSession(b: Brisquel, panes: Array<{ shellType: string; host: string; name: string }>, settings: Record<string, unknown> = {}): void {
  const dir = path.join(b.configHome, 'brisquel');
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const saved = panes.map((p, id) => ({ id, ...p, baseName: p.name, serializedContent: '', wasConnected: false }));
  const session = { panes: saved, gridConfig: { pane_ids: saved.map((p) => p.id), rows: 1, cols: saved.length }, layoutMode: 'tab' };
  fs.writeFileSync(path.join(dir, 'session.json'), JSON.stringify(session), { mode: 0o600 });
  // Remote listings over "ssh <host> ls" (the SFTP routes are another backend's).
  fs.writeFileSync(path.join(dir, 'settings.json'), JSON.stringify({ ...DEFAULT_SETTINGS, file_transfer_backend: 'scp', restore_on_startup: true, ...settings }), { mode: 0o600 });
}

// OpenSSH's own clients need a passwd entry whose home is the test's; the sshd helpers make it.
export { nssWrapperEnv } from './sshd';
