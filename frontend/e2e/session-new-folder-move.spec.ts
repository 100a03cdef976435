// Edit host into a folder made in the same dialog, through the real page and backend, judged by
// ssh -G: the "+" beside Folder adds the folder's Include line above the first Host line of
// ~/.ssh/config, which moves the edited Host line down one; the save still finds the block there and
// moves it, with its key file or without it, and every other host resolves as before.
import fs from 'node:fs';
import path from 'node:path';
import { expect, test, type Brisquel } from './fixtures';
import { openSessionPanel, read, sshG, writeSshTree } from './sshTree';

test.describe.configure({ timeout: 90_000 });

const KEY = 'id_alpha';

const cases = [
  { name: 'without an IdentityFile', identity: false, tick: false },
  { name: 'with its key moved along', identity: true, tick: true },
  { name: 'with its key left where it is', identity: true, tick: false },
];

function prepare(b: Brisquel, identity: boolean): string {
  const alpha = `# front door\nHost alpha\n  HostName 127.0.0.1\n  User alpha-user\n${identity ? `  IdentityFile ~/.ssh/${KEY}\n` : ''}`;
  const ssh = writeSshTree(b, { config: `${alpha}\nHost beta\n  HostName 127.0.0.2\n` });
  if (identity) {
    fs.writeFileSync(path.join(ssh, KEY), 'private\n', { mode: 0o600 });
    fs.writeFileSync(path.join(ssh, `${KEY}.pub`), 'public\n');
  }
  return ssh;
}

for (const c of cases) {
  test(`Edit host moves the host into a folder made in the dialog, ${c.name}`, async ({ page, brisquel }) => {
    const ssh = prepare(brisquel, c.identity);
    const config = path.join(ssh, 'config');
    const before = { alpha: sshG(brisquel, 'alpha'), beta: sshG(brisquel, 'beta') };
    const { tree } = await openSessionPanel(page, brisquel);

    await tree.getByTestId('session-row-alpha').hover();
    await tree.getByTestId('session-row-alpha').getByRole('button', { name: 'Edit host' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit Host' });
    await edit.getByRole('button', { name: 'Add folder' }).click();
    const folder = page.getByRole('dialog', { name: 'Add Folder' });
    await folder.getByRole('textbox', { name: 'Folder name' }).fill('qa');
    await page.keyboard.press('Enter');
    await expect(folder).toHaveCount(0);
    await expect(edit.getByRole('combobox', { name: 'Folder' })).toHaveValue(path.join(ssh, 'qa', 'config'));
    // The folder's Include line now stands above the host's Host line.
    expect(read(config)).toMatch(/^Include ~\/\.ssh\/qa\/config\n# front door\nHost alpha\n/);
    await edit.getByRole('button', { name: 'Save' }).click();

    if (c.identity) {
      const keys = page.getByRole('dialog', { name: 'Move Key Files' });
      await expect(keys.getByTestId('key-move-list')).toContainText(path.join(ssh, 'qa', KEY));
      if (!c.tick) await keys.getByRole('checkbox').uncheck();
      await keys.getByRole('button', { name: 'Move and Save' }).click();
      await expect(keys).toHaveCount(0);
    }
    await expect(edit).toHaveCount(0);

    const moved = read(path.join(ssh, 'qa', 'config'));
    expect(moved).toContain('# front door\nHost alpha\n  HostName 127.0.0.1\n  User alpha-user\n');
    expect(read(config)).not.toContain('Host alpha');
    const keyAt = c.identity && c.tick ? path.join(ssh, 'qa', KEY) : path.join(ssh, KEY);
    if (c.identity) {
      expect(fs.existsSync(keyAt) && fs.existsSync(`${keyAt}.pub`)).toBe(true);
      expect(fs.readdirSync(ssh).includes(KEY)).toBe(!c.tick);
      expect(moved).toContain(`IdentityFile ${c.tick ? `~/.ssh/qa/${KEY}` : `~/.ssh/${KEY}`}`);
    } else {
      expect(moved).not.toContain('IdentityFile');
    }

    // ssh reads alpha from its new file with the same settings; beta is untouched.
    const after = sshG(brisquel, 'alpha');
    expect(after).toMatchObject({ hostname: '127.0.0.1', user: 'alpha-user' });
    if (c.identity) expect(after.identityfile.replace('~', brisquel.home)).toBe(keyAt);
    expect(sshG(brisquel, 'beta')).toEqual(before.beta);

    // The panel shows it inside qa.
    const qa = tree.getByTestId('session-row-qa');
    if ((await qa.getAttribute('aria-expanded')) === 'false') await qa.click();
    await expect(tree.getByTestId('session-row-alpha')).toHaveAttribute('aria-level', '3');
  });
}
