// The entry flows on an SFTP pane to the test sshd (new folder with an expanded folder kept open,
// rename, delete of a full folder asked twice, properties with unchanged and changed bits, opening a
// remote file in the recording program and the question after its save) and the properties of a
// WSL-style pane, against the real backend.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from '@playwright/test';
import { expect, openAccepted, test } from './fixtures';
import { dismissRequirements, nssWrapperEnv, savedSession } from './filerSetup';
import { Sshd } from './sshd';

const row = (pane: Locator, name: string): Locator => pane.getByTestId('filer-row').filter({ has: pane.page().getByTestId('filer-name').getByText(name, { exact: true }) });
const modeOf = (p: string) => fs.statSync(p).mode & 0o7777;

async function go(pane: Locator, to: string): Promise<void> {
  await pane.getByTestId('filer-path').fill(to);
  await pane.getByTestId('filer-path').press('Enter');
  await expect(pane.getByTestId('filer-path')).toHaveValue(to);
}

// The "File Browser" of the restored terminal tab `name`: the file pane it opens.
async function filerOf(page: Page, name: string): Promise<Locator> {
  const tab = page.getByTestId('pane-tab').filter({ has: page.getByTestId('pane-name').getByText(name, { exact: true }) });
  await tab.getByTestId('pane-files').click();
  return page.getByTestId('filer-pane').filter({ visible: true });
}

function scratchTree(root: string): void {
  fs.mkdirSync(path.join(root, 'old dir', 'inner'), { recursive: true });
  fs.writeFileSync(path.join(root, 'old dir', 'inner', 'f.txt'), 'x');
  fs.mkdirSync(path.join(root, 'keep dir'));
  fs.writeFileSync(path.join(root, 'keep dir', 'inside.txt'), 'in');
  fs.writeFileSync(path.join(root, 'run.sh'), '#!/bin/sh\n');
  fs.chmodSync(path.join(root, 'run.sh'), 0o4755);
}

async function changeMode(page: Page, pane: Locator, name: string, octal: string | null): Promise<void> {
  const dialog = page.getByRole('dialog');
  await row(pane, name).click();
  await pane.locator('[data-action="properties"]').click();
  await expect(dialog.getByTestId('properties-octal')).toHaveValue('755');
  if (octal !== null) await dialog.getByTestId('properties-octal').fill(octal);
  await dialog.getByRole('button', { name: 'OK' }).click();
  await expect(dialog).toHaveCount(0);
}

test('an SFTP pane changes entries on the host; a WSL-style pane changes modes', async ({ page, brisquel }) => {
  test.setTimeout(90_000);
  const sshd = await Sshd.start();
  try {
    sshd.writeClientHome(brisquel.home, 'web');
    const remote = path.join(sshd.workDir, 'scratch');
    scratchTree(remote);
    if (sshd.privileged) execFileSync('chown', ['-R', `${sshd.user}:`, remote]);
    // A change of owner clears the set-user-id bit.
    fs.chmodSync(path.join(remote, 'run.sh'), 0o4755);
    const local = path.join(brisquel.home, 'scratch');
    scratchTree(local);
    savedSession(brisquel, [
      { shellType: 'ssh', host: 'web', name: 'web' },
      { shellType: 'wsl', host: '', name: 'wsl' },
    ]);
    fs.writeFileSync(path.join(remote, "it's remote.txt"), 'remote text');
    if (sshd.privileged) execFileSync('chown', [`${sshd.user}:`, path.join(remote, "it's remote.txt")]);
    // The recording opener: "<argument count>:<first argument>" per launch.
    const opener = path.join(brisquel.root, 'opener');
    const launches = path.join(brisquel.root, 'launches');
    fs.writeFileSync(opener, `#!/bin/sh\n{ printf '%d:' "$#"; printf '%s' "$1"; printf '\\n'; } >> '${launches}'\n`, { mode: 0o700 });
    const server = await brisquel.start({ env: { ...nssWrapperEnv(brisquel), BRISQUEL_TEST_OPENER: opener } });
    await openAccepted(page, server);
    await dismissRequirements(page);
    const dialog = page.getByRole('dialog');

    const sftp = await filerOf(page, 'web');
    // Start-up ends with the host's home listed (an absolute path other than the placeholder).
    await expect(sftp.getByTestId('filer-path')).toHaveValue(/^\/(?!home\/user$)./, { timeout: 20_000 });
    await go(sftp, remote);
    await expect(row(sftp, 'run.sh')).toHaveCount(1);

    // A new folder in the current directory leaves the expanded folder open.
    await row(sftp, 'keep dir').getByTestId('filer-chevron').click();
    await expect(row(sftp, 'inside.txt')).toHaveCount(1);
    await sftp.locator('[data-action="mkdir"]').click();
    await dialog.getByRole('textbox').fill('-new $(touch pwned)');
    await dialog.getByRole('textbox').press('Enter');
    await expect(row(sftp, '-new $(touch pwned)')).toHaveCount(1);
    await expect(row(sftp, 'inside.txt')).toHaveCount(1);
    expect(fs.statSync(path.join(remote, '-new $(touch pwned)')).isDirectory()).toBe(true);

    await row(sftp, '-new $(touch pwned)').click();
    await sftp.getByTestId('filer-list').press('F2');
    await dialog.getByRole('textbox').fill("it's renamed");
    await dialog.getByRole('textbox').press('Enter');
    await expect(row(sftp, "it's renamed")).toHaveCount(1);
    expect(fs.existsSync(path.join(remote, "it's renamed"))).toBe(true);

    await row(sftp, 'old dir').click();
    await sftp.getByTestId('filer-list').press('Delete');
    await dialog.getByRole('button', { name: 'Delete' }).click();
    await expect(dialog).toContainText('Are you sure you want to delete this directory and all its contents?');
    await dialog.getByRole('button', { name: 'Delete' }).click();
    await expect(row(sftp, 'old dir')).toHaveCount(0);
    expect(fs.existsSync(path.join(remote, 'old dir'))).toBe(false);

    // Properties: OK without a change sends nothing; a changed bit keeps the set-user-id bit.
    await changeMode(page, sftp, 'run.sh', null);
    expect(modeOf(path.join(remote, 'run.sh'))).toBe(0o4755);
    await changeMode(page, sftp, 'run.sh', '750');
    await expect.poll(() => modeOf(path.join(remote, 'run.sh'))).toBe(0o4750);
    await expect(row(sftp, 'run.sh')).toContainText('-rwsr-x---');

    // A remote file opens as a private copy in the recording program; its save is asked about.
    await row(sftp, "it's remote.txt").dblclick();
    await expect.poll(() => (fs.existsSync(launches) ? fs.readFileSync(launches, 'utf8') : '')).toMatch(/^1:.*\n$/);
    const copy = fs.readFileSync(launches, 'utf8').slice(2, -1);
    expect(path.basename(copy)).toBe("it's remote.txt");
    expect(fs.readFileSync(copy, 'utf8')).toBe('remote text');
    expect(fs.statSync(copy).mode & 0o777).toBe(0o600);
    fs.writeFileSync(copy, 'edited here');
    await expect(page.getByTestId('file-changed-message')).toHaveText("Upload it's remote.txt to remote?");
    await dialog.getByRole('button', { name: 'No', exact: true }).click();
    await expect(dialog).toHaveCount(0);
    expect(fs.readFileSync(path.join(remote, "it's remote.txt"), 'utf8')).toBe('remote text');

    // The WSL-style pane: the local system through the WSL route.
    const wsl = await filerOf(page, 'wsl');
    await expect(wsl.getByTestId('filer-path')).toHaveValue(brisquel.home);
    await go(wsl, local);
    await changeMode(page, wsl, 'run.sh', null);
    expect(modeOf(path.join(local, 'run.sh'))).toBe(0o4755);
    await changeMode(page, wsl, 'run.sh', '700');
    await expect.poll(() => modeOf(path.join(local, 'run.sh'))).toBe(0o4700);

    for (const place of [brisquel.home, sshd.workDir, remote, local]) expect(fs.existsSync(path.join(place, 'pwned'))).toBe(false);
  } finally {
    await sshd.stop();
  }
});
