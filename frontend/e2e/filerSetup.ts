// What the file-pane end-to-end specs share: a saved session of terminal panes (not connected) whose
// "File Browser" buttons open file panes, a file pane in a grid, the passwd entry OpenSSH's clients
// need, and the start-up dialog that may stand in the way.
import fs from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from '@playwright/test';
import { DEFAULT_SETTINGS } from '../src/settings';
import { chooseLayout } from './bashPanes';
import { expect, openAccepted, type Brisquel, type Server } from './fixtures';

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

// A grid of `panes` cells at most `cols` wide: a restored bash pane, its file pane (the second cell),
// and terminals opened from the file pane after it.
export async function filerInGrid(page: Page, b: Brisquel, cols: number, panes: number): Promise<{ server: Server; cells: Locator; filer: Locator }> {
  savedSession(b, [{ shellType: 'bash', host: '', name: 'bash' }]);
  const server = await b.start();
  await openAccepted(page, server);
  await dismissRequirements(page);
  await page.getByTestId('pane-files').first().click();
  await expect(page.getByTestId('filer-pane')).toHaveCount(1);
  await chooseLayout(page, 'grid', cols);
  const cells = page.getByTestId('pane-cell');
  const filer = cells.nth(1);
  await expect(filer.getByTestId('filer-pane')).toHaveCount(1);
  for (let n = 3; n <= panes; n++) {
    await filer.getByTestId('pane-terminal').click();
    await expect(cells).toHaveCount(n);
  }
  return { server, cells, filer };
}
