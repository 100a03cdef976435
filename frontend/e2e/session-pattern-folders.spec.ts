// A tree with a folder read through "Include config.d/*", against the real backend and ssh -G: a host
// deleted from a file of that folder is gone for ssh too (its backup copy lies where no pattern reads
// it), the top-level hosts beside the folder can be reordered, and a backup that the pattern does
// read is offered for repair at start.
import fs from 'node:fs';
import path from 'node:path';
import { expect, openAccepted, test, type Brisquel } from './fixtures';
import { dismissRequirements } from './bashPanes';
import { openSessionTree, read, rowNames, sshG, writeSshTree } from './sshTree';

test.describe.configure({ timeout: 90_000 });

const CONFIG = `Include config.d/*

Host alpha
  HostName 127.0.0.1

Host beta
  HostName 127.0.0.2
`;

const prepareTree = (b: Brisquel) =>
  writeSshTree(b, { config: CONFIG, 'config.d/10-work': 'Host wa\n  HostName 10.0.0.1\n\nHost wb\n  HostName 10.0.0.2\n' });

test('a host deleted from a pattern-read file is gone for ssh, and the hosts beside the folder reorder', async ({ page, brisquel }) => {
  const ssh = prepareTree(brisquel);
  const work = path.join(ssh, 'config.d', '10-work');
  expect(sshG(brisquel, 'wb').hostname).toBe('10.0.0.2');
  const { tree } = await openSessionTree(page, brisquel, 'config.d', 'wb');

  await tree.getByTestId('session-row-wb').focus();
  await page.keyboard.press('Delete');
  const confirm = page.getByRole('dialog', { name: 'Delete host' });
  await expect(confirm).toContainText('wb');
  await confirm.getByRole('button', { name: 'Delete' }).click();
  await expect(tree.getByTestId('session-row-wb')).toHaveCount(0);
  expect(read(work)).not.toContain('Host wb');
  // No copy where "config.d/*" reads it: ssh no longer finds the deleted host, and the panel lists
  // no backup as a host.
  expect(fs.readdirSync(path.join(ssh, 'config.d'))).toEqual(['10-work']);
  expect(sshG(brisquel, 'wb').hostname).toBe('wb');
  expect(sshG(brisquel, 'wa').hostname).toBe('10.0.0.1');
  expect(read(path.join(ssh, '.backup', 'config.d%2F10-work.bak'))).toContain('Host wb');
  await expect(tree.getByTestId('session-row-wa')).toHaveCount(1);

  // The top-level hosts trade places; the Include line stays above them.
  await page.getByRole('button', { name: 'Reorder' }).click();
  await tree.getByTestId('session-row-beta').dragTo(tree.getByTestId('session-row-alpha'), { targetPosition: { x: 30, y: 3 } });
  expect((await rowNames(page)).filter((n) => ['alpha', 'beta'].includes(n))).toEqual(['beta', 'alpha']);
  await page.getByTestId('reorder-banner').getByRole('button', { name: 'Save' }).click();
  await expect(page.getByTestId('reorder-banner')).toHaveCount(0);
  await expect.poll(() => read(path.join(ssh, 'config'))).toMatch(/^Include config\.d\/\*\n[\s\S]*Host beta[\s\S]*Host alpha/);
  expect(fs.readdirSync(path.join(ssh, 'config.d'))).toEqual(['10-work']);
});

test('a backup copy that the pattern reads is offered for repair and moved out of its reach', async ({ page, brisquel }) => {
  const ssh = prepareTree(brisquel);
  const stale = path.join(ssh, 'config.d', '10-work.bak');
  fs.writeFileSync(stale, 'Host gone\n  HostName 10.9.9.9\n');
  expect(sshG(brisquel, 'gone').hostname).toBe('10.9.9.9');
  const server = await brisquel.start();
  await openAccepted(page, server);
  await dismissRequirements(page);
  const repair = page.getByRole('dialog', { name: 'SSH config repair suggestions' });
  await expect(repair).toContainText('A backup copy that ssh reads through an Include pattern');
  await expect(repair).toContainText(stale);
  await repair.getByRole('button', { name: 'Repair selected' }).click();
  await expect(repair).toHaveCount(0);
  expect(fs.existsSync(stale)).toBe(false);
  expect(read(path.join(ssh, '.backup', 'config.d%2F10-work.bak'))).toContain('Host gone');
  expect(sshG(brisquel, 'gone').hostname).toBe('gone');
});
