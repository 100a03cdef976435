// The entry flows of a local file pane against the real backend: new folder and file, rename, delete
// (a folder asked twice), properties with unchanged and changed bits, and opening a file in its
// (recording) local program with the question after each save, in both languages.
import fs from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from '@playwright/test';
import { DEFAULT_SETTINGS } from '../src/settings';
import { test, expect, openAccepted, waitForLog, type Brisquel, type Server } from './fixtures';

function prepareHome(b: Brisquel, language: string): string {
  const rc = `PS1='fe> '\nunset PROMPT_COMMAND\nHISTFILE=/dev/null\n`;
  fs.writeFileSync(path.join(b.home, '.bashrc'), rc);
  fs.writeFileSync(path.join(b.home, '.bash_profile'), rc);
  const dir = path.join(b.configHome, 'brisquel');
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(dir, 'settings.json'), JSON.stringify({ ...DEFAULT_SETTINGS, language }));
  const scratch = path.join(b.home, 'scratch');
  fs.mkdirSync(path.join(scratch, 'old dir', 'inner'), { recursive: true });
  fs.writeFileSync(path.join(scratch, 'old dir', 'inner', 'f.txt'), 'x');
  fs.writeFileSync(path.join(scratch, "it's $(touch pwned)"), 'keep');
  fs.writeFileSync(path.join(scratch, 'run.sh'), '#!/bin/sh\n');
  fs.chmodSync(path.join(scratch, 'run.sh'), 0o4755);
  return scratch;
}

// A bash pane from the session panel, then a local file pane from its "File Browser" button, moved to
// the scratch tree.
async function openLocalPane(page: Page, server: Server, scratch: string): Promise<Locator> {
  await openAccepted(page, server);
  const req = page.getByRole('dialog', { name: /Required Program Check|必要プログラムの確認/ });
  if (await req.isVisible()) await req.getByRole('button', { name: 'OK' }).click();
  await page.getByTestId('session-row-bash').dblclick();
  await waitForLog(server, /\[App\] Terminal 0 initialized/);
  await expect(page.getByTestId('session-panel')).toHaveCount(0);
  await page.getByTestId('pane-files').first().click();
  const pane = page.getByTestId('filer-pane').first();
  // Start-up lists home first; a path typed before that would be replaced by it.
  await expect(pane.getByTestId('filer-path')).toHaveValue(path.dirname(scratch));
  await pane.getByTestId('filer-path').fill(scratch);
  await pane.getByTestId('filer-path').press('Enter');
  await expect(row(pane, 'run.sh')).toHaveCount(1);
  return pane;
}

const row = (pane: Locator, name: string): Locator => pane.getByTestId('filer-row').filter({ has: pane.page().getByTestId('filer-name').getByText(name, { exact: true }) });
const modeOf = (p: string) => fs.statSync(p).mode & 0o7777;

for (const language of ['en', 'ja'] as const) {
  const en = language === 'en';
  test(`local pane entry flows (${language})`, async ({ page, brisquel }, testInfo) => {
    const scratch = prepareHome(brisquel, language);
    const server = await brisquel.start();
    const pane = await openLocalPane(page, server, scratch);
    const dialog = page.getByRole('dialog');
    const shot = (name: string) => dialog.screenshot({ path: testInfo.outputPath(`${name}-${language}.png`) });

    // New folder, then a rename of it.
    await pane.locator('[data-action="mkdir"]').click();
    await expect(dialog).toContainText(en ? 'Enter new directory name:' : '新しいディレクトリ名を入力:');
    await shot('mkdir');
    await dialog.getByRole('textbox').fill('-new $(touch pwned)');
    await dialog.getByRole('textbox').press('Enter');
    await expect(row(pane, '-new $(touch pwned)')).toHaveCount(1);
    expect(fs.statSync(path.join(scratch, '-new $(touch pwned)')).isDirectory()).toBe(true);

    await row(pane, '-new $(touch pwned)').click();
    await pane.getByTestId('filer-list').press('F2');
    await expect(dialog).toContainText(en ? 'Rename "-new $(touch pwned)" to:' : '"-new $(touch pwned)" の新しい名前:');
    await shot('rename');
    await dialog.getByRole('textbox').fill('renamed');
    await dialog.getByRole('textbox').press('Enter');
    await expect(row(pane, 'renamed')).toHaveCount(1);
    expect(fs.existsSync(path.join(scratch, 'renamed'))).toBe(true);

    // Delete a folder: asked twice, gone from the disk and the list.
    await row(pane, 'old dir').click();
    await pane.getByTestId('filer-list').press('Delete');
    await expect(dialog).toContainText('old dir');
    await shot('delete');
    await dialog.getByRole('button', { name: en ? 'Delete' : '削除' }).click();
    await expect(dialog).toContainText(en ? 'Are you sure you want to delete this directory and all its contents?' : 'このディレクトリとその中身をすべて削除してもよろしいですか？');
    await shot('delete-dir');
    await dialog.getByRole('button', { name: en ? 'Delete' : '削除' }).click();
    await expect(row(pane, 'old dir')).toHaveCount(0);
    expect(fs.existsSync(path.join(scratch, 'old dir'))).toBe(false);

    // Properties: OK without a change leaves the set-user-id file alone; a changed bit keeps it.
    await row(pane, 'run.sh').click();
    await pane.locator('[data-action="properties"]').click();
    await expect(dialog.getByTestId('properties-octal')).toHaveValue('755');
    await shot('properties');
    await dialog.getByRole('button', { name: 'OK' }).click();
    await expect(dialog).toHaveCount(0);
    expect(modeOf(path.join(scratch, 'run.sh'))).toBe(0o4755);

    await row(pane, 'run.sh').click();
    await pane.locator('[data-action="properties"]').click();
    await dialog.getByTestId('properties-octal').fill('750');
    await dialog.getByRole('button', { name: 'OK' }).click();
    await expect(dialog).toHaveCount(0);
    await expect.poll(() => modeOf(path.join(scratch, 'run.sh'))).toBe(0o4750);
    await expect(row(pane, 'run.sh')).toContainText('-rwsr-x---');

    expect(fs.existsSync(path.join(scratch, 'pwned'))).toBe(false);
    expect(fs.readFileSync(path.join(scratch, "it's $(touch pwned)"), 'utf8')).toBe('keep');
  });
}

// The recording opener: each launch appends "<argument count>:<first argument>" and a newline.
function recordingOpener(b: Brisquel): { env: Record<string, string>; launches: () => string[] } {
  const opener = path.join(b.root, 'opener');
  const record = path.join(b.root, 'launches');
  fs.writeFileSync(opener, `#!/bin/sh\n{ printf '%d:' "$#"; printf '%s' "$1"; printf '\\n'; } >> '${record}'\n`, { mode: 0o700 });
  return { env: { BRISQUEL_TEST_OPENER: opener }, launches: () => (fs.existsSync(record) ? fs.readFileSync(record, 'utf8').split('\n').filter((l) => l !== '') : []) };
}

for (const language of ['en', 'ja'] as const) {
  const en = language === 'en';
  test(`local pane opens a file and asks after each save (${language})`, async ({ page, brisquel }, testInfo) => {
    const scratch = prepareHome(brisquel, language);
    fs.writeFileSync(path.join(scratch, 'a note.txt'), 'original');
    fs.writeFileSync(path.join(scratch, 'other.txt'), 'other');
    const opener = recordingOpener(brisquel);
    const server = await brisquel.start({ env: opener.env });
    const pane = await openLocalPane(page, server, scratch);
    const dialog = page.getByRole('dialog');
    const openCopy = async (name: string, n: number): Promise<string> => {
      await row(pane, name).dblclick();
      await expect.poll(() => opener.launches().length).toBe(n);
      const [argc, copy] = opener.launches()[n - 1].split(/:(.*)/s);
      expect(argc).toBe('1');
      expect(fs.readFileSync(copy, 'utf8')).toBe(fs.readFileSync(path.join(scratch, name), 'utf8'));
      expect(fs.statSync(copy).mode & 0o777).toBe(0o600);
      return copy;
    };

    const copy = await openCopy('a note.txt', 1);
    fs.writeFileSync(copy, 'edited once');
    await expect(page.getByTestId('file-changed-message')).toHaveText(en ? 'Upload a note.txt to remote?' : 'a note.txt をリモートにアップロードしますか？');
    await dialog.screenshot({ path: testInfo.outputPath(`file-changed-${language}.png`) });
    await dialog.getByRole('button', { name: en ? 'No' : 'いいえ', exact: true }).click();
    await expect(dialog).toHaveCount(0);

    // Asked again on the next save; after No to All, never again for that file: the next question is
    // the other file's, which was saved after it.
    fs.writeFileSync(copy, 'edited twice');
    await expect(page.getByTestId('file-changed-message')).toContainText('a note.txt');
    await dialog.getByRole('button', { name: en ? 'No to All' : '以降全ていいえ' }).click();
    await expect(dialog).toHaveCount(0);
    const other = await openCopy('other.txt', 2);
    fs.writeFileSync(copy, 'edited thrice');
    const noteChanges = () => server.stderr().split('\n').filter((l) => l.includes('EMIT file-changed') && l.endsWith('a note.txt')).length;
    await expect.poll(noteChanges).toBe(3);
    fs.writeFileSync(other, 'other edited');
    await expect(page.getByTestId('file-changed-message')).toContainText('other.txt');

    // The originals are untouched until a copy is sent back; opening again keeps the unsent edit.
    expect(fs.readFileSync(path.join(scratch, 'a note.txt'), 'utf8')).toBe('original');
    await dialog.getByRole('button', { name: en ? 'No' : 'いいえ', exact: true }).click();
    await row(pane, 'other.txt').dblclick();
    await expect.poll(() => opener.launches().length).toBe(3);
    expect(opener.launches()[2]).toBe(`1:${other}`);
    expect(fs.readFileSync(other, 'utf8')).toBe('other edited');
  });
}

// A copy goes back only over the file it was made from: a change made there after the open is asked
// about, and kept unless the user chose to overwrite it.
for (const language of ['en', 'ja'] as const) {
  const en = language === 'en';
  test(`a copy sent back over a file changed since the open asks first (${language})`, async ({ page, brisquel }, testInfo) => {
    const scratch = prepareHome(brisquel, language);
    const original = path.join(scratch, 'shared.txt');
    fs.writeFileSync(original, 'original');
    const opener = recordingOpener(brisquel);
    const server = await brisquel.start({ env: opener.env });
    const pane = await openLocalPane(page, server, scratch);
    const dialog = page.getByRole('dialog');
    const sendBack = async () => {
      await expect(page.getByTestId('file-changed-message')).toContainText('shared.txt');
      await dialog.getByRole('button', { name: en ? 'Yes' : 'はい', exact: true }).click();
    };
    const remoteChanged = page.getByTestId('remote-changed-message');
    await row(pane, 'shared.txt').dblclick();
    await expect.poll(() => opener.launches().length).toBe(1);
    const copy = opener.launches()[0].split(/:(.*)/s)[1];

    fs.writeFileSync(original, 'their change');
    fs.writeFileSync(copy, 'my edit');
    await sendBack();
    await expect(remoteChanged).toHaveText(en ? 'The file changed on the server since you opened it. Overwrite it?' : 'ファイルを開いた後にサーバー上で変更されています。上書きしますか？');
    await dialog.screenshot({ path: testInfo.outputPath(`remote-changed-${language}.png`) });
    await dialog.getByRole('button', { name: en ? 'Cancel' : 'キャンセル' }).click();
    await expect(dialog).toHaveCount(0);
    expect(fs.readFileSync(original, 'utf8')).toBe('their change');

    // Asked again on the next save; Overwrite sends the copy over their change.
    fs.writeFileSync(copy, 'my edit, again');
    await sendBack();
    await dialog.getByRole('button', { name: en ? 'Overwrite' : '上書き' }).click();
    await expect(dialog).toHaveCount(0);
    await expect.poll(() => fs.readFileSync(original, 'utf8')).toBe('my edit, again');

    // What the send left is the new starting point: the next edit goes back without that question.
    fs.writeFileSync(copy, 'third edit');
    await sendBack();
    await expect(dialog).toHaveCount(0);
    await expect.poll(() => fs.readFileSync(original, 'utf8')).toBe('third edit');
    await expect(remoteChanged).toHaveCount(0);
  });
}
