// A host block that holds an Include, through the real page and backend, judged by ssh -G: the form
// shows the HostName that stands after the Include, an edit keeps the Include where it stands and
// takes its new values (a new Port goes above the Include, where ssh reads it first), and a delete
// takes the Include with the block, so no other host starts reading the included file.
import path from 'node:path';
import { expect, test } from './fixtures';
import { openSessionPanel, read, sshG, writeSshTree } from './sshTree';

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
