// The session panel's edits against the real backend and a real config tree in a scratch HOME: hosts
// added by the form (and resolved by ssh -G), edited in the form and the raw tab, duplicated, split
// and deleted; folders added and deleted; the tree reordered and saved, and an order that would change
// what ssh reads refused in the banner.
import fs from 'node:fs';
import path from 'node:path';
import { expect, openAccepted, test, type Brisquel } from './fixtures';
import { dismissRequirements } from './bashPanes';
import { openSessionTree, read, rowNames, sshG, writeSshTree } from './sshTree';

test.describe.configure({ timeout: 90_000 });

const CONFIG = `Include ~/.ssh/team/config

# front door
Host alpha
  HostName 127.0.0.1
  User alpha-user
  Compression yes

Host beta b2
  HostName 127.0.0.2
`;

const prepareTree = (b: Brisquel) => writeSshTree(b, { config: CONFIG, 'team/config': 'Host gamma\n  HostName 127.0.0.3\n' });

test('hosts: added by the form, edited in the form and raw, duplicated and deleted, by mouse and keyboard', async ({ page, brisquel }, testInfo) => {
  const ssh = prepareTree(brisquel);
  const config = path.join(ssh, 'config');
  const { tree } = await openSessionTree(page, brisquel, 'team', 'gamma');
  // Folders and hosts stand in line order.
  expect((await rowNames(page)).filter((n) => ['team', 'gamma', 'alpha', 'beta', 'b2'].includes(n))).toEqual(['team', 'gamma', 'alpha', 'beta', 'b2']);
  await page.screenshot({ path: testInfo.outputPath('session-panel-tree.png') });

  // Add by the form, from the Remote row's hover button.
  const remote = tree.getByRole('treeitem', { name: /Remote/ });
  await remote.hover();
  await remote.getByRole('button', { name: 'Add host' }).click();
  const add = page.getByRole('dialog', { name: 'Add Host' });
  await add.getByRole('textbox', { name: 'Host alias' }).fill('delta');
  await add.getByRole('textbox', { name: 'HostName' }).fill('10.0.0.4');
  await add.getByRole('textbox', { name: 'User' }).fill('dee');
  await add.getByRole('textbox', { name: /Port/ }).fill('2200');
  await page.screenshot({ path: testInfo.outputPath('host-dialog-add.png') });
  await add.getByRole('button', { name: 'Save' }).click();
  await expect(add).toHaveCount(0);
  await expect(tree.getByTestId('session-row-delta')).toHaveCount(1);
  expect(read(config)).toContain('Host delta');
  expect(sshG(brisquel, 'delta')).toMatchObject({ hostname: '10.0.0.4', user: 'dee', port: '2200' });

  // Edit by keyboard alone: F2 on the row, a new user, Enter saves. The comment and the line the
  // form does not show stay where they stood.
  await tree.getByTestId('session-row-alpha').focus();
  await page.keyboard.press('F2');
  const edit = page.getByRole('dialog', { name: 'Edit Host' });
  await edit.getByRole('textbox', { name: 'User' }).fill('alpha-two');
  await edit.getByRole('button', { name: 'Save' }).click();
  await expect(edit).toHaveCount(0);
  await expect.poll(() => read(config)).toContain('# front door\nHost alpha\n  HostName 127.0.0.1\n  User alpha-two\n  Compression yes\n');
  expect(sshG(brisquel, 'alpha').user).toBe('alpha-two');

  // A raw-tab edit.
  await tree.getByTestId('session-row-gamma').hover();
  await tree.getByTestId('session-row-gamma').getByRole('button', { name: 'Edit host' }).click();
  const raw = page.getByRole('dialog', { name: 'Edit Host' });
  await raw.getByRole('tab', { name: 'Raw' }).click();
  await raw.getByRole('textbox', { name: 'Raw' }).fill('Host gamma\n  HostName 127.0.0.33\n  Port 2022\n');
  await raw.getByRole('button', { name: 'Save' }).click();
  await expect(raw).toHaveCount(0);
  await expect.poll(() => read(path.join(ssh, 'team', 'config'))).toBe('Host gamma\n  HostName 127.0.0.33\n  Port 2022\n');
  expect(sshG(brisquel, 'gamma')).toMatchObject({ hostname: '127.0.0.33', port: '2022' });

  // Duplicate: the copy takes the next free name and the same settings.
  await tree.getByTestId('session-row-alpha').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Duplicate host' }).click();
  await expect(tree.getByTestId('session-row-alpha-2')).toHaveCount(1);
  expect(sshG(brisquel, 'alpha-2')).toMatchObject({ hostname: '127.0.0.1', user: 'alpha-two' });

  // Delete by keyboard: only the alias leaves its Host line, and the confirmation names what stays.
  const b2 = sshG(brisquel, 'b2');
  await tree.getByTestId('session-row-beta').focus();
  await page.keyboard.press('Delete');
  const confirm = page.getByRole('dialog', { name: 'Delete host' });
  await expect(confirm).toContainText('Its Host line also names "b2": only "beta" leaves the line');
  await page.screenshot({ path: testInfo.outputPath('host-delete-confirm.png') });
  await confirm.getByRole('button', { name: 'Delete' }).click();
  await expect(tree.getByTestId('session-row-beta')).toHaveCount(0);
  await expect(tree.getByTestId('session-row-b2')).toHaveCount(1);
  expect(read(config)).not.toMatch(/Host beta/);
  expect(read(config)).toMatch(/^Host b2$/m);
  expect(sshG(brisquel, 'b2')).toEqual(b2);
  expect(read(config)).toContain('Host alpha');
});

test('folders added and deleted; the tree reordered and saved; a refused order shown in the banner', async ({ page, brisquel }, testInfo) => {
  const ssh = prepareTree(brisquel);
  const config = path.join(ssh, 'config');
  const { tree } = await openSessionTree(page, brisquel, 'team', 'gamma');

  // Split: "Host beta b2" becomes one block per alias, each with the block's settings.
  await tree.getByTestId('session-row-b2').hover();
  await tree.getByTestId('session-row-b2').getByRole('button', { name: 'Edit host' }).click();
  const linked = page.getByRole('dialog', { name: 'Edit Host' });
  await expect(linked.getByTestId('linked-aliases')).toContainText('beta');
  await linked.getByRole('button', { name: 'Split Aliases' }).click();
  await expect(linked).toHaveCount(0);
  await expect.poll(() => read(config)).toMatch(/Host beta\n\s+HostName 127\.0\.0\.2\n[\s\S]*Host b2\n\s+HostName 127\.0\.0\.2\n/);
  expect(sshG(brisquel, 'b2').hostname).toBe('127.0.0.2');

  // A folder: a config file of its own, included from the parent.
  const remote = tree.getByRole('treeitem', { name: /Remote/ });
  await remote.hover();
  await remote.getByRole('button', { name: 'Add folder' }).click();
  const folder = page.getByRole('dialog', { name: 'Add Folder' });
  await folder.getByRole('textbox', { name: 'Folder name' }).fill('ops');
  await folder.getByRole('button', { name: 'Save' }).click();
  await expect(tree.getByTestId('session-row-ops')).toHaveCount(1);
  expect(fs.existsSync(path.join(ssh, 'ops', 'config'))).toBe(true);
  expect(read(config)).toMatch(/Include .*ops\/config/);

  await tree.getByTestId('session-row-ops').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Delete folder' }).click();
  const ask = page.getByRole('dialog', { name: 'Delete folder' });
  await expect(ask).toContainText('ops');
  await ask.getByRole('button', { name: 'Delete' }).click();
  await expect(ask).toContainText('All hosts in this folder will also be deleted');
  await ask.getByRole('button', { name: 'Delete' }).click();
  await expect(tree.getByTestId('session-row-ops')).toHaveCount(0);
  expect(read(config)).not.toMatch(/ops\/config/);

  // Reorder by dragging: beta dropped on the upper half of alpha goes before it, saved into the file.
  await page.getByRole('button', { name: 'Reorder' }).click();
  await expect(page.getByTestId('reorder-banner')).toContainText('Drag items within the same level');
  await tree.getByTestId('session-row-beta').dragTo(tree.getByTestId('session-row-alpha'), { targetPosition: { x: 30, y: 3 } });
  expect((await rowNames(page)).filter((n) => ['alpha', 'beta'].includes(n))).toEqual(['beta', 'alpha']);
  await page.screenshot({ path: testInfo.outputPath('session-reorder.png') });
  await page.getByTestId('reorder-banner').getByRole('button', { name: 'Save' }).click();
  await expect(page.getByTestId('reorder-banner')).toHaveCount(0);
  await expect.poll(() => read(config).indexOf('Host beta') < read(config).indexOf('Host alpha')).toBe(true);
  expect(sshG(brisquel, 'alpha').user).toBe('alpha-user');

  // Moving the folder below a host would put its Include line inside that host's block, so ssh would
  // read the folder for that host only: refused, nothing written.
  const before = read(config);
  await page.getByRole('button', { name: 'Reorder' }).click();
  // (by keyboard this time)
  await tree.getByTestId('session-row-team').focus();
  await page.keyboard.press('Alt+ArrowDown');
  await page.getByTestId('reorder-banner').getByRole('button', { name: 'Save' }).click();
  await expect(page.getByTestId('reorder-banner').getByRole('alert')).toContainText('Cannot reorder');
  await page.screenshot({ path: testInfo.outputPath('session-reorder-refused.png') });
  expect(read(config)).toBe(before);
});

test('the repair dialog at start repairs and the tree reloads; an outside edit shows the banner and Reload clears it', async ({ page, brisquel }, testInfo) => {
  const ssh = prepareTree(brisquel);
  const config = path.join(ssh, 'config');
  fs.mkdirSync(path.join(ssh, 'lost'), { mode: 0o700 });
  fs.writeFileSync(path.join(ssh, 'lost', 'config'), 'Host found-again\n  HostName 127.0.0.9\n');
  const server = await brisquel.start();
  await openAccepted(page, server);
  await dismissRequirements(page);
  const repair = page.getByRole('dialog', { name: 'SSH config repair suggestions' });
  await expect(repair).toContainText('Config not referenced from anywhere');
  await expect(repair).toContainText(path.join(ssh, 'lost', 'config'));
  await page.screenshot({ path: testInfo.outputPath('repair-dialog.png') });
  await repair.getByRole('button', { name: 'Repair selected' }).click();
  await expect(repair).toHaveCount(0);
  expect(read(config)).toMatch(/Include .*lost\/config/);
  expect(sshG(brisquel, 'found-again').hostname).toBe('127.0.0.9');
  if ((await page.getByTestId('session-panel').count()) === 0) await page.getByTestId('toolbar-session').click();
  const tree = page.getByRole('tree', { name: 'My Servers' });
  await expect(tree.getByTestId('session-row-lost')).toHaveCount(1);

  // An edit made outside the program: the banner tells, Reload reads the tree again. The watcher
  // keeps quiet for a moment after the program's own edit (the repair), so the outside edit is
  // repeated (a comment line each time) until it is told.
  fs.appendFileSync(config, '\nHost outside\n  HostName 127.0.0.8\n');
  const banner = page.getByTestId('ssh-config-changed');
  let edits = 0;
  await expect
    .poll(async () => {
      if (await banner.isVisible()) return true;
      fs.appendFileSync(config, `# outside edit ${++edits}\n`);
      return false;
    }, { intervals: [700] })
    .toBe(true);
  await expect(banner).toContainText('.ssh directory has been modified');
  await page.screenshot({ path: testInfo.outputPath('config-changed-banner.png') });
  await banner.getByRole('button', { name: 'Reload' }).click();
  await expect(banner).toHaveCount(0);
  await expect(tree.getByTestId('session-row-outside')).toHaveCount(1);
});
