// Config files the panel cannot read, through the real page and backend, judged by ssh -G: a
// ~/.ssh/config saved as UTF-16, a folder file saved as UTF-16, and an Include of a folder whose
// name is not UTF-8. Each shows its reason in the panel, naming the file and the line, where ssh
// either refuses the config or reads hosts the panel cannot list; an edit of a UTF-16 file is refused
// naming it, and its bytes stay as they were.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { expect, test, type Brisquel } from './fixtures';
import { openSessionPanel } from './sshTree';

test.describe.configure({ timeout: 90_000 });

const utf16 = (text: string) => Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]);

// ssh's own reading of one alias: its exit status, its resolved HostName and what it said.
function sshG(b: Brisquel, alias: string): { ok: boolean; hostname: string; errors: string } {
  const run = spawnSync('ssh', ['-G', '-F', path.join(b.home, '.ssh', 'config'), alias], { encoding: 'utf8', env: { ...process.env, HOME: b.home } });
  const hostname = /^hostname (.*)$/m.exec(run.stdout ?? '')?.[1] ?? '';
  return { ok: run.status === 0, hostname, errors: run.stderr ?? '' };
}

function writeFiles(ssh: string, files: Array<[string, Buffer]>) {
  for (const [name, bytes] of files) {
    const file = path.join(ssh, name);
    fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
    fs.writeFileSync(file, bytes);
  }
}

test('a UTF-16 ~/.ssh/config: ssh refuses it, the panel says why at its first line, and an added host is refused naming it', async ({ page, brisquel }, testInfo) => {
  const config = path.join(brisquel.home, '.ssh', 'config');
  const bytes = utf16('Host a\n  HostName a.example\n');
  writeFiles(path.dirname(config), [['config', bytes]]);
  const g = sshG(brisquel, 'a');
  expect(g.ok).toBe(false);
  expect(g.errors).toContain(`${config} line 1:`);

  const { tree } = await openSessionPanel(page, brisquel);
  const notes = page.getByTestId('session-tree-notes');
  await expect(notes).toContainText(`${config} line 1: This file is UTF-16 text, which ssh cannot read: ssh refuses the whole config`);
  await expect(tree.getByTestId('session-row-a')).toHaveCount(0);
  await page.screenshot({ path: testInfo.outputPath('session-utf16-config.png') });

  const remote = tree.getByRole('treeitem', { name: /Remote/ });
  await remote.hover();
  await remote.getByRole('button', { name: 'Add host' }).click();
  const add = page.getByRole('dialog', { name: 'Add Host' });
  await add.getByRole('textbox', { name: 'Host alias' }).fill('n');
  await add.getByRole('textbox', { name: 'HostName' }).fill('n.example');
  await add.getByRole('button', { name: 'Save' }).click();
  await expect(add.getByRole('alert')).toContainText(`${config} is UTF-16 text, not UTF-8 (line 1)`);
  expect(fs.readFileSync(config).equals(bytes)).toBe(true);
  expect(fs.readdirSync(path.dirname(config))).toEqual(['config']);
});

test('a UTF-16 folder file: ssh refuses the whole config, the panel lists the rest and says why at that file', async ({ page, brisquel }, testInfo) => {
  const ssh = path.join(brisquel.home, '.ssh');
  const folderFile = path.join(ssh, 'fr', 'config');
  writeFiles(ssh, [
    ['config', Buffer.from('Include ~/.ssh/fr/config\nHost a\n  HostName a.example\n')],
    ['fr/config', utf16('Host b\n  HostName b.example\n')],
  ]);
  for (const alias of ['a', 'b']) {
    const g = sshG(brisquel, alias);
    expect(g.ok).toBe(false);
    expect(g.errors).toContain(`${folderFile} line 1:`);
  }

  const { tree } = await openSessionPanel(page, brisquel);
  await expect(tree.getByTestId('session-row-a')).toHaveCount(1);
  await expect(page.getByTestId('session-tree-notes')).toContainText(`${folderFile} line 1: This file is UTF-16 text, which ssh cannot read: ssh refuses the whole config, for every host`);
  await page.screenshot({ path: testInfo.outputPath('session-utf16-folder.png') });
});

test('an Include of a folder whose name is not UTF-8: ssh finds its host, the panel names it at the Include line', async ({ page, brisquel }, testInfo) => {
  const ssh = Buffer.from(path.join(brisquel.home, '.ssh'));
  const folder = Buffer.concat([ssh, Buffer.from('/w'), Buffer.from([0xe9]), Buffer.from('rk')]);
  fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
  fs.writeFileSync(Buffer.concat([folder, Buffer.from('/config')]), 'Host q\n  HostName q.example\n');
  const config = path.join(brisquel.home, '.ssh', 'config');
  fs.writeFileSync(config, Buffer.concat([Buffer.from('Include ~/.ssh/w'), Buffer.from([0xe9]), Buffer.from('rk/config\nHost a\n  HostName a.example\n')]));
  expect(sshG(brisquel, 'q')).toMatchObject({ ok: true, hostname: 'q.example' });
  expect(sshG(brisquel, 'a')).toMatchObject({ ok: true, hostname: 'a.example' });

  const { tree } = await openSessionPanel(page, brisquel);
  await expect(tree.getByTestId('session-row-a')).toHaveCount(1);
  const notes = page.getByTestId('session-tree-notes');
  await expect(notes).toContainText(`${config} line 1: Include ~/.ssh/w\ufffdrk/config: the path`);
  await expect(notes).toContainText('is not UTF-8 text, so the panel cannot show or edit the hosts ssh reads there (q)');
  await page.screenshot({ path: testInfo.outputPath('session-include-not-utf8.png') });
});
