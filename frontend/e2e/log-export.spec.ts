// Saving a real bash pane's log with Ctrl+S (the save dialog scripted through BRISQUEL_TEST_DIALOGS) in
// each form: the raw form is the log byte for byte; the text and HTML forms show what the screen
// showed, with no trace of the character-set resets curses programs write and with a line redrawn
// after a lone CR as one line.
import fs from 'node:fs';
import path from 'node:path';
import type { Page } from '@playwright/test';
import { test, expect, openAccepted, waitForLog } from './fixtures';
import { dismissRequirements, expectScreen, prepareHome, saveFirstPaneLog, screenText, typeIn } from './bashPanes';
import { scriptDialogs } from './scriptedDialogs';

test.describe.configure({ timeout: 90_000 });

// What the pane runs: tput's own reset (ESC ( B on this terminal) between words, a G1 designation, a
// tab line overwritten after a CR, and colour around an entity.
const SCRIPT = [
  "printf 'Tasks:'; tput sgr0; printf ' 218 '; tput sgr0; printf 'total\\n'",
  "printf 'G1\\033)0set\\n'",
  "printf 'tab\\there\\rTAB\\n'",
  "printf '\\033[31mred\\033[0m <&>\\n'",
].join('\n');

const saveWithCtrlS = async (page: Page, target: string): Promise<string> => (await saveFirstPaneLog(page, target)).toString('latin1');

test('the saved log shows no charset reset and a redrawn line once, in text and in HTML', async ({ page, brisquel }) => {
  prepareHome(brisquel);
  fs.writeFileSync(path.join(brisquel.home, 'show.sh'), `${SCRIPT}\n`);
  const out = path.join(brisquel.root, 'saved');
  fs.mkdirSync(out);
  const targets = { raw: path.join(out, 'pane.raw'), txt: path.join(out, 'pane.txt'), html: path.join(out, 'pane.html') };
  const dialogs = scriptDialogs(brisquel, [[targets.raw], [targets.txt], [targets.html]]);
  const server = await brisquel.start({ env: { BRISQUEL_TEST_DIALOGS: dialogs.script } });
  await openAccepted(page, server);
  await dismissRequirements(page);
  await page.getByTestId('session-row-bash').dblclick();
  await waitForLog(server, /\[App\] Terminal 0 initialized/);
  await expectScreen(page, 0, /ws> /);
  await typeIn(page, 0, 'sh show.sh; echo "finished-$((40 + 2))"');
  await expectScreen(page, 0, /^finished-42\s*\nws>\s*$/m);
  // The screen itself: the reference the saved forms must agree with.
  const shown = await screenText(page, 0);
  expect(shown).toMatch(/^Tasks: 218 total\s*$/m);
  expect(shown).toMatch(/^TAB {5}here\s*$/m);

  const raw = await saveWithCtrlS(page, targets.raw);
  // The raw form is the log itself, escapes and all: the bytes the other forms were made from.
  expect(raw).toBe(fs.readFileSync(path.join(brisquel.runtimeDir, 'brisquel-pane-0.log'), 'latin1'));
  expect(raw).toContain('Tasks:\x1b(B');
  expect(raw).toContain('tab\there\rTAB');

  const text = Buffer.from(await saveWithCtrlS(page, targets.txt), 'latin1').toString('utf8');
  const html = Buffer.from(await saveWithCtrlS(page, targets.html), 'latin1').toString('utf8');
  const body = html.slice(html.indexOf('<pre>') + 5, html.indexOf('</pre>'));
  const cases: Array<[string, string, RegExp]> = [
    ['text', text, /^Tasks: 218 total$/m],
    ['html', body, /^Tasks: 218 total\r?$/m],
    ['text', text, /^G1set$/m],
    ['html', body, /^G1set\r?$/m],
    ['text', text, /^TAB {5}here$/m],
    ['html', body, /^TAB {5}here\r?$/m],
    ['html', body, /<span style="color:#cd3131;">red<\/span> &lt;&amp;&gt;/],
  ];
  for (const [form, saved, line] of cases) expect(saved, `${form} shows ${line}`).toMatch(line);
  for (const [form, saved] of [['text', text], ['html', body]] as const) {
    expect(saved, `${form} keeps no final byte of a designation`).not.toMatch(/Tasks:B|B 218|Btotal|G10set/);
    expect(saved, `${form} keeps no overwritten text`).not.toContain('tab\there');
  }
  // A browser draws a lone CR as a line break: none is left.
  expect(body).not.toMatch(/\r(?!\n)/);
  expect(dialogs.requests().map((r) => r.title)).toEqual(['Save Terminal Log', 'Save Terminal Log', 'Save Terminal Log']);
});

// The screen's lines, and the lines a saved form shows: trailing blanks and trailing empty lines gone.
function shownLines(text: string): string[] {
  const lines = text.replace(/\r\n/g, '\n').split('\n').map((l) => l.replace(/[ \u00a0]+$/, ''));
  while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

function pageText(html: string): string {
  const body = html.slice(html.indexOf('<pre>') + 5, html.lastIndexOf('</pre>'));
  const entities: Record<string, string> = { '&lt;': '<', '&gt;': '>', '&amp;': '&', '&quot;': '"', '&#39;': "'" };
  return body.replace(/<[^>]*>/g, '').replace(/&(lt|gt|amp|quot|#39);/g, (e) => entities[e]);
}

test('wide characters, tabs after them and backspaces over them are saved as the screen shows them', async ({ page, brisquel }) => {
  prepareHome(brisquel);
  const out = path.join(brisquel.root, 'saved');
  fs.mkdirSync(out);
  const targets = { txt: path.join(out, 'wide.txt'), html: path.join(out, 'wide.html') };
  const dialogs = scriptDialogs(brisquel, [[targets.txt], [targets.html]]);
  const server = await brisquel.start({ env: { BRISQUEL_TEST_DIALOGS: dialogs.script, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' } });
  await openAccepted(page, server);
  await dismissRequirements(page);
  await page.getByTestId('session-row-bash').dblclick();
  await waitForLog(server, /\[App\] Terminal 0 initialized/);
  await expectScreen(page, 0, /ws> /);
  // Readline erases a wide character with two backspaces; the first line must read "echo 日本".
  await page.locator('.xterm-screen').first().click();
  await page.keyboard.type('echo 日本語');
  await expectScreen(page, 0, /ws> echo 日本語/);
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Enter');
  await typeIn(page, 0, "printf 'ab\\t日本\\tc\\n'");
  await typeIn(page, 0, "printf '🎉🎉\\b\\bZ\\n'");
  await typeIn(page, 0, "printf 'abcdef\\e[3D\\e[2P\\n'");
  await typeIn(page, 0, 'echo "done-$((40 + 2))"');
  await expectScreen(page, 0, /^done-42\s*\nws>\s*$/m);
  const shown = shownLines(await screenText(page, 0));
  expect(shown).toContain('ws> echo 日本');
  expect(shown).toContain('ab      日本    c');
  expect(shown).toContain('🎉Z');
  expect(shown).toContain('abcf');

  const text = (await saveFirstPaneLog(page, targets.txt)).toString('utf8');
  const html = (await saveFirstPaneLog(page, targets.html)).toString('utf8');
  expect(shownLines(text)).toEqual(shown);
  expect(shownLines(pageText(html))).toEqual(shown);
});
