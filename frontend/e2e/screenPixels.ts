// What a screenshot shows, counted in the page (which decodes PNG): how many pixels have each colour.
import type { Page } from '@playwright/test';

// Pairs of a colour (0xRRGGBB) and its number of pixels, most frequent first.
export async function colourCounts(page: Page, png: Buffer): Promise<Array<[number, number]>> {
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.width;
    canvas.height = img.height;
    const ctx = canvas.getContext('2d')!;
    ctx.drawImage(img, 0, 0);
    const data = ctx.getImageData(0, 0, img.width, img.height).data;
    const counts = new Map<number, number>();
    for (let i = 0; i < data.length; i += 4) {
      const c = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
      counts.set(c, (counts.get(c) ?? 0) + 1);
    }
    return [...counts.entries()].sort((a, b) => b[1] - a[1]);
  }, png.toString('base64'));
}
