// Two blocks with the same Host line, edited and deleted through the panel against the real backend:
// each row names its own block, so the second row's edit and delete never touch the first block, and
// a value the first block sets before it is refused in words instead of written where ssh ignores it.
import fs from 'node:fs';
import path from 'node:path';
import { expect, test } from './fixtures';
import { openSessionPanel, sshG, writeSshTree } from './sshTree';

test.describe.configure({ timeout: 90_000 });

const FIRST = 'Host box\n  HostName 127.0.0.1\n  User first\n  IdentityFile ~/.ssh/first_key\n';
const CONFIG = `${FIRST}\n# the second box\nHost box\n  HostName=127.0.0.2\n  User=second\n  Port 2202\n\nHost other\n  HostName 127.0.0.9\n`;

test('the second of two same-named hosts is edited and deleted without touching the first', async ({ page, brisquel }) => {
  const ssh = writeSshTree(brisquel, { config: CONFIG });
  const config = path.join(ssh, 'config');
  const read = () => fs.readFileSync(config, 'utf8');
  const sshUser = () => sshG(brisquel, 'box').user;

  const { tree } = await openSessionPanel(page, brisquel);
  // The panel says once that an alias is listed twice.
  const notice = page.getByRole('dialog', { name: 'Duplicate Host Aliases' });
  await expect(notice).toContainText('box');
  await page.keyboard.press('Escape');
  await expect(notice).toHaveCount(0);

  const boxes = tree.getByTestId('session-row-box');
  await expect(boxes).toHaveCount(2);

  // The second row's form shows its own block, its "=" line included, and saving rewrites that line.
  await boxes.nth(1).focus();
  await page.keyboard.press('F2');
  const edit = page.getByRole('dialog', { name: 'Edit Host' });
  await expect(edit.getByRole('textbox', { name: 'User' })).toHaveValue('second');
  // ssh takes User from the first block: a new User here would never be used, which the dialog says,
  // keeping what was typed and every file as it was.
  await edit.getByRole('textbox', { name: 'User' }).fill('changed');
  await edit.getByRole('button', { name: 'Save' }).click();
  await expect(edit.getByTestId('host-dialog-error')).toContainText('"Host box" at ~/.ssh/config line 1 sets User first; ssh would keep first for box');
  await expect(edit.getByRole('textbox', { name: 'User' })).toHaveValue('changed');
  expect(read()).toBe(CONFIG);
  // The Port only the second block sets is what ssh takes from it.
  await edit.getByRole('textbox', { name: 'User' }).fill('second');
  await edit.getByRole('textbox', { name: 'Port' }).fill('2203');
  await edit.getByRole('button', { name: 'Save' }).click();
  await expect(edit).toHaveCount(0);
  await expect.poll(read).toBe(`${FIRST}\n# the second box\nHost box\n  HostName=127.0.0.2\n  User=second\n  Port 2203\n\nHost other\n  HostName 127.0.0.9\n`);
  expect(sshUser()).toBe('first');
  expect(sshG(brisquel, 'box').port).toBe('2203');

  // Deleting the second row takes only the second block.
  await expect(boxes).toHaveCount(2);
  await boxes.nth(1).focus();
  await page.keyboard.press('Delete');
  const confirm = page.getByRole('dialog', { name: 'Delete host' });
  await confirm.getByRole('button', { name: 'Delete' }).click();
  await expect(boxes).toHaveCount(1);
  await expect.poll(read).toBe(`${FIRST}\nHost other\n  HostName 127.0.0.9\n`);
  expect(fs.readFileSync(path.join(ssh, 'config-trash'), 'utf8')).toContain('Host box\n  HostName=127.0.0.2\n  User=second\n  Port 2203\n');
  expect(sshUser()).toBe('first');
});
