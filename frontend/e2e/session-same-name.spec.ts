// Two blocks with the same Host line, edited and deleted through the panel against the real backend:
// each row names its own block, so the second row's edit and delete never touch the first block.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { expect, openAccepted, test } from './fixtures';
import { dismissRequirements } from './bashPanes';

test.describe.configure({ timeout: 90_000 });

const FIRST = 'Host box\n  HostName 127.0.0.1\n  User first\n  IdentityFile ~/.ssh/first_key\n';
const CONFIG = `${FIRST}\n# the second box\nHost box\n  HostName=127.0.0.2\n  User=second\n  Port 2202\n\nHost other\n  HostName 127.0.0.9\n`;

test('the second of two same-named hosts is edited and deleted without touching the first', async ({ page, brisquel }) => {
  const ssh = path.join(brisquel.home, '.ssh');
  fs.mkdirSync(ssh, { recursive: true, mode: 0o700 });
  const config = path.join(ssh, 'config');
  fs.writeFileSync(config, CONFIG);
  const read = () => fs.readFileSync(config, 'utf8');
  const sshUser = () =>
    execFileSync('ssh', ['-G', '-F', config, 'box'], { encoding: 'utf8', env: { ...process.env, HOME: brisquel.home } })
      .split('\n')
      .find((l) => l.startsWith('user '));

  const server = await brisquel.start();
  await openAccepted(page, server);
  await expect(page.getByTestId('workspace')).toBeVisible();
  await dismissRequirements(page);
  if ((await page.getByTestId('session-panel').count()) === 0) await page.getByTestId('toolbar-session').click();
  // The panel says once that an alias is listed twice.
  const notice = page.getByRole('dialog', { name: 'Duplicate Host Aliases' });
  await expect(notice).toContainText('box');
  await page.keyboard.press('Escape');
  await expect(notice).toHaveCount(0);

  const tree = page.getByRole('tree', { name: 'My Servers' });
  const boxes = tree.getByTestId('session-row-box');
  await expect(boxes).toHaveCount(2);

  // The second row's form shows its own block, its "=" line included, and saving rewrites that line.
  await boxes.nth(1).focus();
  await page.keyboard.press('F2');
  const edit = page.getByRole('dialog', { name: 'Edit Host' });
  await expect(edit.getByRole('textbox', { name: 'User' })).toHaveValue('second');
  await edit.getByRole('textbox', { name: 'User' }).fill('changed');
  await edit.getByRole('button', { name: 'Save' }).click();
  await expect(edit).toHaveCount(0);
  await expect.poll(read).toBe(`${FIRST}\n# the second box\nHost box\n  HostName=127.0.0.2\n  User=changed\n  Port 2202\n\nHost other\n  HostName 127.0.0.9\n`);
  expect(sshUser()).toBe('user first');

  // Deleting the second row takes only the second block.
  await expect(boxes).toHaveCount(2);
  await boxes.nth(1).focus();
  await page.keyboard.press('Delete');
  const confirm = page.getByRole('dialog', { name: 'Delete host' });
  await confirm.getByRole('button', { name: 'Delete' }).click();
  await expect(boxes).toHaveCount(1);
  await expect.poll(read).toBe(`${FIRST}\nHost other\n  HostName 127.0.0.9\n`);
  expect(fs.readFileSync(path.join(ssh, 'config-trash'), 'utf8')).toContain('Host box\n  HostName=127.0.0.2\n  User=changed\n  Port 2202\n');
  expect(sshUser()).toBe('user first');
});
