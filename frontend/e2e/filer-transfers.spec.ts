// Moving data with file panes against the real backend and the test sshd: copy and cut between two
// local panes, a paste refused across machines, uploads and downloads between a local folder and the
// server with the overwrite question answered both ways (the native pickers answer from a script),
// and large transfers cancelled from the status line.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from '@playwright/test';
import { DEFAULT_SETTINGS } from '../src/settings';
import { expect, openAccepted, test, type Brisquel, type Server } from './fixtures';
import { nssWrapperEnv, Sshd } from './sshd';

const row = (pane: Locator, name: string): Locator =>
  pane.getByTestId('filer-row').filter({ has: pane.page().getByTestId('filer-name').getByText(name, { exact: true }) });
const tool = (pane: Locator, id: string) => pane.locator(`[data-action="${id}"]`);
const sha = (p: string) => createHash('sha256').update(fs.readFileSync(p)).digest('hex');
const question = (page: Page) => page.getByRole('dialog', { name: 'File Already Exists' });
const errorDialog = (page: Page) => page.getByRole('dialog', { name: 'Error' });

// The scripted native dialogs: each line answers the next dialog (an array of paths, or null).
class Pickers {
  constructor(readonly file: string) {
    fs.writeFileSync(file, '');
  }
  answer(value: string[] | null): void {
    fs.appendFileSync(this.file, `${JSON.stringify(value)}\n`);
  }
}

interface Setup {
  server: Server;
  pickers: Pickers;
  sshd: Sshd;
  // A local file pane (from the bash pane) or an SFTP pane of "box", moved to `at`.
  local(at: string): Promise<Locator>;
  sftp(at: string): Promise<Locator>;
}

// A saved session of a bash pane and an SSH pane of the alias "box" (the test sshd) in the grid
// layout, the given transfer backend, scripted pickers, and OpenSSH's clients reading the test's home.
async function start(page: Page, b: Brisquel, sshd: Sshd, backend: 'sftp' | 'scp' | 'builtin', language = 'en'): Promise<Setup> {
  sshd.writeClientHome(b.home, 'box');
  const rc = `PS1='ft> '\nunset PROMPT_COMMAND\nHISTFILE=/dev/null\n`;
  fs.writeFileSync(path.join(b.home, '.bashrc'), rc);
  fs.writeFileSync(path.join(b.home, '.bash_profile'), rc);
  const dir = path.join(b.configHome, 'brisquel');
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const panes = [
    { id: 0, host: '', shellType: 'bash', name: 'bash', baseName: 'bash', serializedContent: '', wasConnected: false },
    { id: 1, host: 'box', shellType: 'ssh', name: 'box', baseName: 'box', serializedContent: '', wasConnected: false },
  ];
  const session = { panes, gridConfig: { pane_ids: [0, 1], rows: 1, cols: 2 }, layoutMode: 'grid' };
  fs.writeFileSync(path.join(dir, 'session.json'), JSON.stringify(session), { mode: 0o600 });
  fs.writeFileSync(path.join(dir, 'settings.json'), JSON.stringify({ ...DEFAULT_SETTINGS, file_transfer_backend: backend, restore_on_startup: true, language }), { mode: 0o600 });
  const pickers = new Pickers(path.join(b.root, 'dialogs.jsonl'));
  const server = await b.start({ env: { ...nssWrapperEnv(b), BRISQUEL_TEST_DIALOGS: pickers.file } });
  await openAccepted(page, server);
  const req = page.getByRole('dialog', { name: /Required Program Check|必要プログラムの確認/ });
  await expect(page.getByTestId('workspace')).toHaveCount(1);
  if (await req.isVisible()) await req.getByRole('button', { name: 'OK' }).click();
  const bar = (name: string) => page.getByTestId('pane-bar').filter({ has: page.getByTestId('pane-name').getByText(name, { exact: true }) });
  await expect(bar('bash')).toHaveCount(1);
  await expect(bar('box')).toHaveCount(1);
  return {
    server,
    pickers,
    sshd,
    local: (at) => addFilerPane(page, server, bar('bash').getByTestId('pane-files'), at),
    sftp: (at) => addFilerPane(page, server, bar('box').getByTestId('pane-files'), at),
  };
}

// The start-up listing of a file pane has ended, whatever it found.
const LISTED = /\[FilerPane \d+\] Directory load completed|\[loadDirectory\] Error:/g;
const listings = (server: Server) => (server.stderr().match(LISTED) ?? []).length;

// One more file pane from a pane's "File Browser" button, moved to `at` once its start-up listing
// ended (so that listing cannot land after the move). A repeat within a second is taken for a double
// click and ignored, so the click is repeated until the pane is there.
async function addFilerPane(page: Page, server: Server, button: Locator, at: string): Promise<Locator> {
  const panes = page.getByTestId('filer-pane');
  const before = await panes.count();
  const listed = listings(server);
  await expect(async () => {
    await button.click();
    await expect(panes).toHaveCount(before + 1, { timeout: 2000 });
  }).toPass({ timeout: 20_000 });
  await expect.poll(() => listings(server), { timeout: 20_000 }).toBeGreaterThan(listed);
  const pane = panes.nth(before);
  // The count can move before this pane's own start-up listing was asked for; the move must come after
  // it, so that the move's listing is the newer one and wins.
  const id = await pane.getAttribute('data-pane-id');
  await expect.poll(() => server.stderr().includes(`[FilerPane ${id}] Starting to load directory: ~`), { timeout: 20_000 }).toBe(true);
  await go(pane, at);
  return pane;
}

async function go(pane: Locator, to: string): Promise<void> {
  await pane.getByTestId('filer-path').fill(to);
  await pane.getByTestId('filer-path').press('Enter');
  await expect(pane.getByTestId('filer-path')).toHaveValue(to, { timeout: 20_000 });
}

// The spinner turns all the time, so it never holds still for the click's stability check.
async function clickSpinner(pane: Locator): Promise<void> {
  await expect(pane.getByTestId('transfer-spinner')).toBeVisible();
  await pane.getByTestId('transfer-spinner').click({ force: true });
}

async function closeError(page: Page, text: string | RegExp): Promise<void> {
  await expect(errorDialog(page)).toContainText(text);
  await errorDialog(page).getByRole('button', { name: 'OK' }).click();
  await expect(errorDialog(page)).toHaveCount(0);
}

// Files the test sshd's user owns, so that uploads may replace them.
function remoteTree(sshd: Sshd, files: Record<string, string | Buffer>): void {
  for (const [rel, body] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(sshd.workDir, rel)), { recursive: true });
    fs.writeFileSync(path.join(sshd.workDir, rel), body);
  }
  if (sshd.privileged) execFileSync('chown', ['-R', `${sshd.user}:`, sshd.workDir]);
}

test('copy and cut between two local panes; a local paste into an SFTP pane is refused', async ({ page, brisquel }, testInfo) => {
  test.setTimeout(120_000);
  const src = path.join(brisquel.home, 'src');
  const dst = path.join(brisquel.home, 'dst');
  const folder = 'folder $(touch pwned)';
  fs.mkdirSync(path.join(src, folder, 'deep'), { recursive: true });
  fs.mkdirSync(dst);
  fs.writeFileSync(path.join(src, '-one.txt'), 'one\n');
  fs.writeFileSync(path.join(src, "it's two.txt"), 'two\n'.repeat(1000));
  fs.writeFileSync(path.join(src, folder, 'deep', 'inner.bin'), Buffer.alloc(70_000, 7));
  fs.writeFileSync(path.join(dst, '-one.txt'), 'old\n');
  const sshd = await Sshd.start();
  try {
    const s = await start(page, brisquel, sshd, 'scp');
    const a = await s.local(src);
    const b = await s.local(dst);
    await expect(row(a, folder)).toHaveCount(1);

    // Copy two entries; the one that exists is asked about, and No pastes nothing.
    await row(a, '-one.txt').click();
    await row(a, folder).click({ modifiers: ['Control'] });
    await a.getByTestId('filer-list').press('Control+c');
    await b.getByTestId('filer-list').click();
    await b.getByTestId('filer-list').press('Control+v');
    await expect(question(page)).toContainText('File -one.txt already exists.');
    await question(page).screenshot({ path: testInfo.outputPath('paste-overwrite.png') });
    await question(page).getByRole('button', { name: 'No' }).click();
    await expect(question(page)).toHaveCount(0);
    expect(fs.readdirSync(dst)).toEqual(['-one.txt']);

    // Yes copies both, and the pane lists them; the clipboard stays.
    await tool(b, 'paste').click();
    await question(page).getByRole('button', { name: 'Yes' }).click();
    await expect(row(b, folder)).toHaveCount(1);
    expect(fs.readFileSync(path.join(dst, '-one.txt'), 'utf8')).toBe('one\n');
    expect(sha(path.join(dst, folder, 'deep', 'inner.bin'))).toBe(sha(path.join(src, folder, 'deep', 'inner.bin')));
    expect(fs.existsSync(path.join(src, '-one.txt'))).toBe(true);
    await expect(tool(b, 'paste')).toBeEnabled();
    await page.screenshot({ path: testInfo.outputPath('filer-copy.png') });

    // Cut marks the row; a paste into the selected folder moves it and empties the clipboard.
    await row(a, "it's two.txt").click();
    await tool(a, 'cut').click();
    await expect(row(a, "it's two.txt")).toHaveClass(/cut/);
    await row(b, folder).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Paste' }).click();
    await expect(tool(b, 'paste')).toBeDisabled();
    expect(fs.readFileSync(path.join(dst, folder, "it's two.txt"), 'utf8')).toBe('two\n'.repeat(1000));
    expect(fs.existsSync(path.join(src, "it's two.txt"))).toBe(false);

    // A local clipboard is not pasted into a pane of another machine.
    remoteTree(sshd, { 'r.txt': 'remote\n' });
    const remote = await s.sftp(sshd.workDir);
    await expect(row(remote, 'r.txt')).toHaveCount(1);
    await row(a, '-one.txt').click();
    await tool(a, 'copy').click();
    await tool(remote, 'paste').click();
    await closeError(page, 'Cannot paste items from a different server or pane type');
    expect(fs.readdirSync(sshd.workDir)).toEqual(['r.txt']);
    for (const d of [src, dst, brisquel.home]) expect(fs.existsSync(path.join(d, 'pwned'))).toBe(false);
  } finally {
    await sshd.stop();
  }
});

// Both panes on the same host over the program's own SFTP client: what arrives is what was copied (a
// link as a link), the overwrite question comes first, and a cut moves the entry.
test('copy and cut between two SFTP panes of one host (builtin)', async ({ page, brisquel }, testInfo) => {
  test.setTimeout(120_000);
  const sshd = await Sshd.start();
  try {
    const folder = 'folder $(touch pwned)';
    remoteTree(sshd, {
      'src/-one.txt': 'one\n',
      [`src/${folder}/deep/inner.bin`]: Buffer.alloc(300_000, 5),
      "src/it's cut.txt": 'cut\n',
      'dst/-one.txt': 'old\n',
    });
    const src = path.join(sshd.workDir, 'src');
    const dst = path.join(sshd.workDir, 'dst');
    fs.symlinkSync('-one.txt', path.join(src, 'link'));
    if (sshd.privileged) execFileSync('chown', ['-h', `${sshd.user}:`, path.join(src, 'link')]);
    const s = await start(page, brisquel, sshd, 'builtin');
    const a = await s.sftp(src);
    const b = await s.sftp(dst);
    await expect(row(a, folder)).toHaveCount(1);
    await expect(row(b, '-one.txt')).toHaveCount(1);

    await row(a, '-one.txt').click();
    await row(a, folder).click({ modifiers: ['Control'] });
    await row(a, 'link').click({ modifiers: ['Control'] });
    await a.getByTestId('filer-list').press('Control+c');
    await tool(b, 'paste').click();
    await expect(question(page)).toContainText('File -one.txt already exists.');
    await question(page).getByRole('button', { name: 'Yes' }).click();
    await expect(row(b, folder)).toHaveCount(1);
    await expect(row(b, 'link')).toHaveCount(1);
    expect(fs.readFileSync(path.join(dst, '-one.txt'), 'utf8')).toBe('one\n');
    expect(sha(path.join(dst, folder, 'deep', 'inner.bin'))).toBe(sha(path.join(src, folder, 'deep', 'inner.bin')));
    expect(fs.lstatSync(path.join(dst, 'link')).isSymbolicLink()).toBe(true);
    expect(fs.readlinkSync(path.join(dst, 'link'))).toBe('-one.txt');
    await page.screenshot({ path: testInfo.outputPath('filer-builtin-copy.png') });

    await row(a, "it's cut.txt").click();
    await tool(a, 'cut').click();
    await tool(b, 'paste').click();
    await expect(row(b, "it's cut.txt")).toHaveCount(1);
    expect(fs.readFileSync(path.join(dst, "it's cut.txt"), 'utf8')).toBe('cut\n');
    expect(fs.existsSync(path.join(src, "it's cut.txt"))).toBe(false);
    expect(fs.readdirSync(dst).filter((n) => n.startsWith('.brisquel-'))).toEqual([]);
    for (const d of [src, dst, sshd.workDir, brisquel.home]) expect(fs.existsSync(path.join(d, 'pwned'))).toBe(false);
  } finally {
    await sshd.stop();
  }
});

// The scp backend: the SFTP pane lists over "ssh ls" (the listing of the sftp backend is another route's).
test('upload a file and a folder into an SFTP pane and download a selection (scp)', async ({ page, brisquel }, testInfo) => {
  test.setTimeout(150_000);
  const local = path.join(brisquel.home, 'local');
  const saves = path.join(brisquel.home, 'saves');
  fs.mkdirSync(path.join(local, 'tree $(x)', 'sub'), { recursive: true });
  fs.mkdirSync(saves);
  fs.writeFileSync(path.join(local, "a 'quoted'.txt"), 'new content\n');
  fs.writeFileSync(path.join(local, 'tree $(x)', 'sub', 'leaf.bin'), Buffer.alloc(200_000, 3));
  fs.writeFileSync(path.join(local, 'tree $(x)', 'top.txt'), 'top\n');
  const sshd = await Sshd.start();
  try {
    remoteTree(sshd, { "a 'quoted'.txt": 'old content\n', 'tree $(x)/top.txt': 'old top\n', 'keep/k.txt': 'k\n' });
    const s = await start(page, brisquel, sshd, 'scp');
    const pane = await s.sftp(sshd.workDir);
    await expect(row(pane, 'keep')).toHaveCount(1);
    const remote = (rel: string) => path.join(sshd.workDir, rel);

    // One file over an existing one: No keeps the old content, Yes replaces it.
    for (const yes of [false, true]) {
      s.pickers.answer([path.join(local, "a 'quoted'.txt")]);
      await tool(pane, 'upload').click();
      await page.getByRole('menuitem', { name: 'File', exact: true }).click();
      await expect(question(page)).toContainText("File a 'quoted'.txt already exists.");
      await question(page).getByRole('button', { name: yes ? 'Yes' : 'No' }).click();
      await expect(question(page)).toHaveCount(0);
      await expect(pane.getByTestId('transfer-status')).toHaveCount(0);
      await expect.poll(() => fs.readFileSync(remote("a 'quoted'.txt"), 'utf8')).toBe(yes ? 'new content\n' : 'old content\n');
    }

    // A folder whose entry exists: the question names it; Yes merges the folder.
    s.pickers.answer([path.join(local, 'tree $(x)')]);
    await tool(pane, 'upload').click();
    await page.getByRole('menuitem', { name: 'Folder' }).click();
    await expect(question(page)).toContainText('already exists.');
    await question(page).screenshot({ path: testInfo.outputPath('upload-overwrite.png') });
    await question(page).getByRole('button', { name: 'Yes' }).click();
    await expect.poll(() => fs.existsSync(remote('tree $(x)/sub/leaf.bin')) && sha(remote('tree $(x)/sub/leaf.bin'))).toBe(sha(path.join(local, 'tree $(x)', 'sub', 'leaf.bin')));
    expect(fs.readFileSync(remote('tree $(x)/top.txt'), 'utf8')).toBe('top\n');
    await expect(row(pane, 'tree $(x)')).toHaveCount(1);

    // Download two entries into a picked folder: they land under it as they stood under their folder.
    await row(pane, 'tree $(x)').click();
    await row(pane, 'keep').click({ modifiers: ['Control'] });
    s.pickers.answer([saves]);
    await tool(pane, 'download').click();
    await expect.poll(() => fs.existsSync(path.join(saves, 'keep', 'k.txt')) && fs.existsSync(path.join(saves, 'tree $(x)', 'sub', 'leaf.bin'))).toBe(true);
    await expect(pane.getByTestId('transfer-status')).toHaveCount(0);
    expect(sha(path.join(saves, 'tree $(x)', 'sub', 'leaf.bin'))).toBe(sha(remote('tree $(x)/sub/leaf.bin')));

    // Again: the existing targets are asked about; No downloads nothing.
    fs.writeFileSync(path.join(saves, 'keep', 'k.txt'), 'mine\n');
    s.pickers.answer([saves]);
    await tool(pane, 'download').click();
    await expect(question(page)).toContainText('already exists.');
    await question(page).getByRole('button', { name: 'No' }).click();
    expect(fs.readFileSync(path.join(saves, 'keep', 'k.txt'), 'utf8')).toBe('mine\n');
    for (const d of [local, saves, sshd.workDir, brisquel.home]) expect(fs.existsSync(path.join(d, 'x'))).toBe(false);
  } finally {
    await sshd.stop();
  }
});

function sparse(file: string, size: number): void {
  // Sparse, so it costs no disk here; the transfer still carries every byte.
  fs.closeSync(fs.openSync(file, 'w'));
  fs.truncateSync(file, size);
}

const BIG = 4 * 1024 ** 3;

// The sftp backend: the pane is told its folder by the path bar (its own listing route is another
// backend's); the upload runs over the pane's sftp connection.
test('a large upload cancelled from the status line keeps the remote file whole (sftp)', async ({ page, brisquel }, testInfo) => {
  test.setTimeout(150_000);
  const big = path.join(brisquel.home, 'big.bin');
  sparse(big, BIG);
  const sshd = await Sshd.start();
  try {
    remoteTree(sshd, { 'big.bin': 'old remote\n' });
    const s = await start(page, brisquel, sshd, 'sftp');
    const pane = await s.sftp(sshd.workDir);

    s.pickers.answer([big]);
    await tool(pane, 'upload').click();
    await page.getByRole('menuitem', { name: 'File', exact: true }).click();
    await question(page).getByRole('button', { name: 'Yes' }).click();
    await expect(pane.getByTestId('transfer-status-text')).toHaveText('Uploading (1 / 1)');
    await pane.screenshot({ path: testInfo.outputPath('upload-status-line.png') });
    await clickSpinner(pane);
    const ask = page.getByRole('dialog', { name: 'Cancel Transfer' });
    await expect(ask).toContainText('Are you sure you want to cancel the file transfer?');
    await ask.screenshot({ path: testInfo.outputPath('cancel-dialog.png') });
    await ask.getByRole('button', { name: 'Cancel' }).click();
    await expect(pane.getByTestId('transfer-status')).toHaveCount(0);
    await closeError(page, 'Failed to upload: Transfer cancelled');
    expect(fs.readFileSync(path.join(sshd.workDir, 'big.bin'), 'utf8')).toBe('old remote\n');
    expect(fs.readdirSync(sshd.workDir)).toEqual(['big.bin']);
  } finally {
    await sshd.stop();
  }
});

test('scp shows its own progress line with the end in view; a cancelled download leaves no partial file (scp)', async ({ page, brisquel }, testInfo) => {
  test.setTimeout(150_000);
  const saves = path.join(brisquel.home, 'saves');
  fs.mkdirSync(saves);
  const sshd = await Sshd.start();
  try {
    remoteTree(sshd, { 'keep.txt': 'k\n' });
    sparse(path.join(sshd.workDir, 'big $(x).bin'), BIG);
    const s = await start(page, brisquel, sshd, 'scp');
    const pane = await s.sftp(sshd.workDir);
    await row(pane, 'big $(x).bin').click();
    s.pickers.answer([saves]);
    await tool(pane, 'download').click();
    const line = pane.getByTestId('transfer-status-text');
    // scp's own line: the name, then the percentage, size, rate and time at its end.
    await expect(line).toHaveText(/%/, { timeout: 30_000 });
    const box = (await pane.locator('.bq-filer-status-text').boundingBox())!;
    const text = (await line.boundingBox())!;
    expect(text.x + text.width).toBeLessThanOrEqual(box.x + box.width + 1);
    await pane.screenshot({ path: testInfo.outputPath('scp-status-line.png') });
    await clickSpinner(pane);
    await page.getByRole('dialog', { name: 'Cancel Transfer' }).getByRole('button', { name: 'Cancel' }).click();
    await closeError(page, 'Failed to download: Transfer cancelled');
    expect(fs.readdirSync(saves)).toEqual([]);
    expect(fs.existsSync(path.join(brisquel.home, 'x'))).toBe(false);
  } finally {
    await sshd.stop();
  }
});

test('the upload menu and the overwrite question in Japanese', async ({ page, brisquel }, testInfo) => {
  test.setTimeout(120_000);
  const local = path.join(brisquel.home, 'local');
  fs.mkdirSync(local);
  fs.writeFileSync(path.join(local, 'a.txt'), 'new\n');
  fs.writeFileSync(path.join(local, 'b.txt'), 'new\n');
  const sshd = await Sshd.start();
  try {
    remoteTree(sshd, { 'a.txt': 'old\n', 'b.txt': 'old\n' });
    const s = await start(page, brisquel, sshd, 'scp', 'ja');
    const pane = await s.sftp(sshd.workDir);
    await expect(row(pane, 'a.txt')).toHaveCount(1);
    s.pickers.answer([path.join(local, 'a.txt'), path.join(local, 'b.txt')]);
    await tool(pane, 'upload').click();
    await expect(page.getByRole('menuitem')).toHaveText(['ファイル', '複数ファイル', 'フォルダ']);
    await page.screenshot({ path: testInfo.outputPath('upload-menu-ja.png') });
    await page.getByRole('menuitem', { name: '複数ファイル' }).click();
    const ask = page.getByRole('dialog', { name: 'ファイルが既に存在します' });
    await expect(ask).toContainText('ファイル 2件のファイル は既に存在します。');
    await ask.screenshot({ path: testInfo.outputPath('upload-overwrite-ja.png') });
    await ask.getByRole('button', { name: 'はい' }).click();
    await expect.poll(() => fs.readFileSync(path.join(sshd.workDir, 'b.txt'), 'utf8')).toBe('new\n');
    await expect.poll(() => fs.readFileSync(path.join(sshd.workDir, 'a.txt'), 'utf8')).toBe('new\n');
  } finally {
    await sshd.stop();
  }
});
