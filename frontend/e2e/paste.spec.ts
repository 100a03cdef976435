// A paste goes into its pane whole and in order, in pieces below one call's limit: keys typed while it
// is sent wait behind it, and a paste the program stopped taking mid-way is closed (bracketed paste)
// before anything else goes in, with a note on the pane.
import fs from 'node:fs';
import path from 'node:path';
import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';
import { cell, expectScreen, openFirstBash, prepareHome, typeIn } from './bashPanes';
import { setClipboard } from './servedClipboard';
import { PASTE_PIECE } from '../src/workspace/clipboard';

test.describe.configure({ timeout: 180_000 });

const pasteInto = (page: Page, id: number) => cell(page, id).locator('.xterm-screen').click({ button: 'right' });
const size = (file: string) => (fs.existsSync(file) ? fs.statSync(file).size : 0);

function tail(file: string, bytes: number): string {
  const fd = fs.openSync(file, 'r');
  try {
    const buf = Buffer.alloc(bytes);
    const n = fs.readSync(fd, buf, 0, bytes, Math.max(0, fs.statSync(file).size - bytes));
    return buf.subarray(0, n).toString('latin1');
  } finally {
    fs.closeSync(fd);
  }
}

// The pane's terminal is raw and silent, so what the program reads is exactly what was sent.
const RAW = 'stty raw -echo';

test('a paste of several pieces arrives whole, and keys typed during it come after it', async ({ page, brisquel }) => {
  prepareHome(brisquel);
  const server = await brisquel.start();
  await openFirstBash(page, server);
  const out = path.join(brisquel.home, 'pasted.txt');
  const line = 'the quick brown fox jumps over the lazy dog 0123456789\n';
  const count = Math.ceil((PASTE_PIECE * 2.5) / line.length);
  await setClipboard(page, server, line, count);

  // Bracketed paste off (printed before the marker, so the view knows it when the marker shows).
  await typeIn(page, 0, `${RAW}; printf '\\033[?2004l'; echo plain-$((1+1)); cat > ${out}`);
  await expectScreen(page, 0, /plain-2/);
  await pasteInto(page, 0);
  await page.keyboard.type('KEYS');

  const total = line.length * count + 'KEYS'.length;
  await expect.poll(() => size(out), { message: 'the paste and the keys reached cat', timeout: 120_000 }).toBe(total);
  expect(tail(out, line.length + 4)).toBe(line + 'KEYS');
  // The keys went nowhere in between: every line is whole.
  const text = fs.readFileSync(out, 'latin1');
  expect(text.indexOf('KEYS')).toBe(total - 4);
  expect(text.slice(0, -4).split('\n').filter((l) => l !== line.slice(0, -1)).length).toBe(1);
});

test('a bracketed paste whose middle piece is refused is closed before later keys, with a note on the pane', async ({ page, brisquel }) => {
  prepareHome(brisquel);
  const server = await brisquel.start();
  await openFirstBash(page, server);
  const out = path.join(brisquel.home, 'pasted.txt');
  const fifo = path.join(brisquel.home, 'go');
  // 3.4 pieces a paste: two pastes fill the pane's input queue (64 MiB) to 54.4 MiB while the
  // program reads nothing; the third one's first piece still fits, its second is refused.
  const unit = 'abcdefghijklmnopqrstuvwxyz012345';
  const count = Math.round((PASTE_PIECE * 3.4) / unit.length);
  await setClipboard(page, server, unit, count);

  await typeIn(page, 0, `mkfifo ${fifo}; ${RAW}; printf '\\033[?2004h'; echo held-$((1+1)); read -r _ < ${fifo}; cat > ${out}`);
  await expectScreen(page, 0, /held-2/);
  for (let i = 0; i < 3; i++) await pasteInto(page, 0);
  // Some 80 MiB go through the page first: on a loaded machine that takes a while.
  await expect(cell(page, 0).getByTestId('pane-paste-cut')).toHaveText('Part of the paste was not sent.', { timeout: 120_000 });
  await expect(cell(page, 0).getByTestId('pane-input-error')).toContainText('The program is not reading its input');
  // Typed while the pane still refuses: these wait behind the paste's end marker.
  await page.keyboard.type('zz');

  // The program reads again.
  fs.writeFileSync(fifo, 'go\n');
  const full = unit.repeat(count);
  const bracket = (t: string) => `\x1b[200~${t}\x1b[201~`;
  const want = bracket(full) + bracket(full) + bracket(full.slice(0, PASTE_PIECE - '\x1b[200~'.length)) + 'zz';
  await expect.poll(() => size(out), { message: 'what the pane took reached cat', timeout: 120_000 }).toBe(want.length);
  expect(tail(out, 40)).toBe(want.slice(-40));
  expect(fs.readFileSync(out, 'latin1') === want).toBe(true);
  // The pane takes input again: the refusal is gone, the note on the cut paste stays until dismissed.
  await expect(cell(page, 0).getByTestId('pane-paste-cut')).toBeVisible();
  await expect(cell(page, 0).getByTestId('pane-input-error')).not.toContainText('not reading');
  await cell(page, 0).getByRole('button', { name: 'Dismiss' }).click();
  await expect(cell(page, 0).getByTestId('pane-input-error')).toHaveCount(0);
});
