// A host block that holds an Include, through the real page and backend, judged by ssh -G: the form
// shows the HostName that stands after the Include, an edit keeps the Include where it stands and
// takes its new values (a new Port goes above the Include, where ssh reads it first), and a delete
// takes the Include with the block, so no other host starts reading the included file.
import fs from 'node:fs';
import path from 'node:path';
import { expect, test } from './fixtures';
import { openSessionPanel, read, rowNames, sshG, writeSshTree } from './sshTree';

test.describe.configure({ timeout: 90_000 });

const CONFIG = `Host *
  User star
Host hs
  Include scoped/config
  HostName 10.0.0.5
Host web
  HostName web.example
`;

test('a block with an Include: the form shows what follows it, an edit takes, a delete leaves every other host alone', async ({ page, brisquel }) => {
  const ssh = writeSshTree(brisquel, { config: CONFIG, 'scoped/config': 'Port 2222\n' });
  const config = path.join(ssh, 'config');
  const web = sshG(brisquel, 'web');
  expect(web.port).toBe('22');
  const { tree } = await openSessionPanel(page, brisquel);

  await tree.getByTestId('session-row-hs').hover();
  await tree.getByTestId('session-row-hs').getByRole('button', { name: 'Edit host' }).click();
  const edit = page.getByRole('dialog', { name: 'Edit Host' });
  await expect(edit.getByRole('textbox', { name: 'HostName' })).toHaveValue('10.0.0.5');
  await edit.getByRole('textbox', { name: 'HostName' }).fill('10.0.0.6');
  await edit.getByRole('textbox', { name: /Port/ }).fill('2200');
  await edit.getByRole('button', { name: 'Save' }).click();
  await expect(edit).toHaveCount(0);
  await expect.poll(() => read(config)).toContain('Host hs\n    Port 2200\n  Include scoped/config\n  HostName 10.0.0.6\nHost web\n');
  expect(sshG(brisquel, 'hs')).toMatchObject({ hostname: '10.0.0.6', port: '2200', user: 'star' });
  expect(sshG(brisquel, 'web')).toEqual(web);

  await tree.getByTestId('session-row-hs').focus();
  await page.keyboard.press('Delete');
  const confirm = page.getByRole('dialog', { name: 'Delete host' });
  await confirm.getByRole('button', { name: 'Delete' }).click();
  await expect(tree.getByTestId('session-row-hs')).toHaveCount(0);
  await expect.poll(() => read(config)).toBe('Host *\n  User star\nHost web\n  HostName web.example\n');
  expect(sshG(brisquel, 'web')).toEqual(web);
  expect(read(path.join(ssh, 'scoped', 'config'))).toBe('Port 2222\n');
});

// A folder whose Include stands inside a Host block is read by ssh only for that host: it moves only
// with its block. Moved below the next host it is refused in words in the reorder banner, with the
// file as it was; moved together with its block, the order is written as asked.
test('a folder whose Include stands in a host block moves only with that block', async ({ page, brisquel }) => {
  const root = 'Host top1\n  HostName bb.example\n  Include ~/.ssh/personal/config\n\nHost gh\n  HostName gh.example\n';
  const ssh = writeSshTree(brisquel, { config: root, 'personal/config': 'Port 2201\nHost p1\n  HostName p1.example\n' });
  const config = path.join(ssh, 'config');
  const aliases = ['top1', 'gh', 'p1'];
  const resolveAll = () => Object.fromEntries(aliases.map((a) => [a, sshG(brisquel, a)]));
  const before = resolveAll();
  expect(before.top1.port).toBe('2201');
  expect(before.gh.port).toBe('22');
  const { tree } = await openSessionPanel(page, brisquel);
  await expect(tree.getByTestId('session-row-personal')).toHaveCount(1);
  const files = fs.readdirSync(ssh).sort();
  const banner = page.getByTestId('reorder-banner');

  await page.getByRole('button', { name: 'Reorder' }).click();
  await tree.getByTestId('session-row-personal').focus();
  await page.keyboard.press('Alt+ArrowDown');
  expect((await rowNames(page)).filter((n) => ['top1', 'personal', 'gh'].includes(n))).toEqual(['top1', 'gh', 'personal']);
  await banner.getByRole('button', { name: 'Save' }).click();
  await expect(banner.getByRole('alert')).toHaveText('Cannot reorder: Include ~/.ssh/personal/config');
  expect(read(config)).toBe(root);
  expect(fs.readdirSync(ssh).sort()).toEqual(files);
  expect(resolveAll()).toEqual(before);
  await banner.getByRole('button', { name: 'Cancel' }).click();
  await expect(banner).toHaveCount(0);
  expect((await rowNames(page)).filter((n) => ['top1', 'personal', 'gh'].includes(n))).toEqual(['top1', 'personal', 'gh']);

  // gh above the block and its folder: written as asked, every alias resolves as before.
  await page.getByRole('button', { name: 'Reorder' }).click();
  await tree.getByTestId('session-row-gh').focus();
  await page.keyboard.press('Alt+ArrowUp');
  await page.keyboard.press('Alt+ArrowUp');
  expect((await rowNames(page)).filter((n) => ['top1', 'personal', 'gh'].includes(n))).toEqual(['gh', 'top1', 'personal']);
  await banner.getByRole('button', { name: 'Save' }).click();
  await expect(banner).toHaveCount(0);
  await expect.poll(() => read(config)).toBe('Host gh\n  HostName gh.example\nHost top1\n  HostName bb.example\n  Include ~/.ssh/personal/config\n\n');
  expect(resolveAll()).toEqual(before);
  await expect.poll(async () => (await rowNames(page)).filter((n) => ['top1', 'personal', 'gh'].includes(n))).toEqual(['gh', 'top1', 'personal']);
});
