// What the session specs share: a scratch ~/.ssh tree written, the page opened on the session panel
// (or its tree with one folder expanded), a file's text, and what ssh itself makes of an alias
// through the same files ("~" of Include follows HOME).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import type { Page } from '@playwright/test';
import { dismissRequirements } from './bashPanes';
import { expect, openAccepted, type Brisquel } from './fixtures';

// Writes each file (a path below ~/.ssh) of `files`, its folders made private; answers ~/.ssh.
export function writeSshTree(b: Brisquel, files: Record<string, string>): string {
  const ssh = path.join(b.home, '.ssh');
  for (const [name, text] of Object.entries(files)) {
    const file = path.join(ssh, name);
    fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
    fs.writeFileSync(file, text);
  }
  return ssh;
}

// Starts the backend and opens the session panel.
export async function openSessionPanel(page: Page, b: Brisquel) {
  const server = await b.start();
  await openAccepted(page, server);
  await expect(page.getByTestId('workspace')).toBeVisible();
  await dismissRequirements(page);
  if ((await page.getByTestId('session-panel').count()) === 0) await page.getByTestId('toolbar-session').click();
  return { server, tree: page.getByRole('tree', { name: 'My Servers' }) };
}

// openSessionPanel, then expands `folder` until its row `child` shows.
export async function openSessionTree(page: Page, b: Brisquel, folder: string, child: string) {
  const { server, tree } = await openSessionPanel(page, b);
  const row = tree.getByTestId(`session-row-${folder}`);
  await expect(row).toHaveAttribute('aria-expanded', /true|false/);
  if ((await row.getAttribute('aria-expanded')) === 'false') await row.click();
  await expect(tree.getByTestId(`session-row-${child}`)).toHaveCount(1);
  return { server, tree };
}

export const rowNames = (page: Page) =>
  page.getByRole('tree', { name: 'My Servers' }).getByRole('treeitem').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-testid')!.replace('session-row-', '')));

export const read = (file: string) => fs.readFileSync(file, 'utf8');

export function sshG(b: Brisquel, alias: string): Record<string, string> {
  const out = execFileSync('ssh', ['-G', '-F', path.join(b.home, '.ssh', 'config'), alias], { encoding: 'utf8', env: { ...process.env, HOME: b.home } });
  return Object.fromEntries(out.split('\n').filter(Boolean).map((l) => [l.slice(0, l.indexOf(' ')), l.slice(l.indexOf(' ') + 1)]));
}
