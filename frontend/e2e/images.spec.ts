// Images in the terminal: a sixel image that a program prints shows in the pane. The image add-on
// decodes sixel with WebAssembly, which the page's security policy has to allow.
import fs from 'node:fs';
import path from 'node:path';
import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';
import { cell, expectScreen, openFirstBash, prepareHome, typeIn } from './bashPanes';
import { colourCounts } from './screenPixels';

test.describe.configure({ timeout: 90_000 });

// A sixel image: a 60 x 60 block in pure red (colour register 1 at 100 % red).
function redBlockSixel(): string {
  const band = '#1!60~-'; // 60 columns of six lit pixels, then the next band
  return `\x1bPq"1;1;60;60#1;2;100;0;0${band.repeat(10)}\x1b\\`;
}

// How many pixels of a screenshot are pure-ish red.
async function redPixels(page: Page, png: Buffer): Promise<number> {
  const red = (c: number) => c >> 16 > 200 && ((c >> 8) & 0xff) < 60 && (c & 0xff) < 60;
  return (await colourCounts(page, png)).reduce((n, [c, count]) => (red(c) ? n + count : n), 0);
}

test('a sixel image printed in a bash pane shows on its screen', async ({ page, brisquel }, testInfo) => {
  prepareHome(brisquel);
  const file = path.join(brisquel.home, 'red.six');
  fs.writeFileSync(file, redBlockSixel());
  const server = await brisquel.start();
  const refused: string[] = [];
  page.on('console', (m) => {
    if (/Content Security Policy|WebAssembly/i.test(m.text())) refused.push(m.text());
  });
  await openFirstBash(page, server);
  expect(await redPixels(page, await cell(page, 0).screenshot())).toBe(0);

  await typeIn(page, 0, `cat ${file}; echo image-$((1+1))`);
  await expectScreen(page, 0, /^image-2$/m);
  // The image is drawn on its own layer after decoding: wait for it rather than for a time.
  await expect
    .poll(async () => redPixels(page, await cell(page, 0).screenshot()), { message: 'red pixels of the sixel block', timeout: 15_000 })
    .toBeGreaterThan(60 * 60 * 0.8);
  await cell(page, 0).screenshot({ path: testInfo.outputPath('sixel.png') });
  expect(refused).toEqual([]);
});
