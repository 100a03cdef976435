// Edit host while another program changes ~/.ssh/config, through the real dialog and backend, judged
// by ssh -G: when the edited block changed on disk (its HostName, or only a line the form does not
// show), Save is refused in words inside the dialog, which stays open, and every byte of the file
// stays as the other program left it; a change to another block does not stop the save and is kept.
import fs from 'node:fs';
import path from 'node:path';
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openSessionPanel, read, sshG, writeSshTree } from './sshTree';

test.describe.configure({ timeout: 90_000 });

const CONFIG = '# front door\nHost alpha\n  HostName 127.0.0.1\n  User alpha-user\n\nHost beta\n  HostName 127.0.0.2\n';

// Waits for the banner that tells of the outside change; the watcher may have been told to keep
// quiet for a moment, so a comment line is appended at the end (in no block) until it shows.
async function bannerShown(page: Page, config: string): Promise<void> {
  const banner = page.getByTestId('ssh-config-changed');
  let edits = 0;
  await expect
    .poll(async () => {
      if (await banner.isVisible()) return true;
      fs.appendFileSync(config, `\n# outside edit ${++edits}\n`);
      return false;
    }, { intervals: [700] })
    .toBe(true);
}

const cases = [
  {
    name: 'its HostName changed and a Port added: refused in the dialog',
    refused: true,
    change: (t: string) => t.replace('  HostName 127.0.0.1\n', '  HostName 10.9.9.9\n  Port 2222\n'),
    ssh: { alpha: { hostname: '10.9.9.9', port: '2222', user: 'alpha-user' } },
  },
  {
    name: 'a line the form does not show added to it: refused in the dialog',
    refused: true,
    change: (t: string) => t.replace('  User alpha-user\n', '  User alpha-user\n  ConnectTimeout 5\n'),
    ssh: { alpha: { hostname: '127.0.0.1', connecttimeout: '5', user: 'alpha-user' } },
  },
  {
    name: 'another block changed: saved, the other change kept',
    refused: false,
    change: (t: string) => t.replace('  HostName 127.0.0.2\n', '  HostName 10.8.8.8\n  Port 2200\n'),
    ssh: { alpha: { hostname: '127.0.0.1', user: 'alpha-two' }, beta: { hostname: '10.8.8.8', port: '2200' } },
  },
];

for (const c of cases) {
  test(`Edit host while the file changes outside, ${c.name}`, async ({ page, brisquel }, testInfo) => {
    const ssh = writeSshTree(brisquel, { config: CONFIG });
    const config = path.join(ssh, 'config');
    const { tree } = await openSessionPanel(page, brisquel);

    await tree.getByTestId('session-row-alpha').hover();
    await tree.getByTestId('session-row-alpha').getByRole('button', { name: 'Edit host' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit Host' });
    await expect(edit.getByRole('textbox', { name: 'HostName' })).toHaveValue('127.0.0.1');

    // Another program rewrites the file while the dialog is open, and the banner tells.
    fs.writeFileSync(config, c.change(read(config)));
    await bannerShown(page, config);
    const before = read(config);

    await edit.getByRole('textbox', { name: 'User' }).fill('alpha-two');
    await edit.getByRole('button', { name: 'Save' }).click();

    if (c.refused) {
      const error = edit.getByTestId('host-dialog-error');
      await expect(error).toContainText('changed outside');
      await expect(error).toContainText('reload');
      await page.screenshot({ path: testInfo.outputPath('edit-refused-changed-outside.png') });
      await expect(edit).toBeVisible();
      expect(read(config)).toBe(before);
    } else {
      await expect(edit).toHaveCount(0);
    }
    for (const [alias, wanted] of Object.entries(c.ssh)) expect(sshG(brisquel, alias)).toMatchObject(wanted);
  });
}
