import { test, expect, waitForLog, STARTED_LINE } from './fixtures';

test('the page reaches the backend, takes the token out of the address and survives a reload', async ({ page, brisquel }) => {
  const server = await brisquel.start();
  await page.goto(server.url);
  await expect(page.getByTestId('welcome-name')).toHaveText('- Brisquel -');
  expect(page.url()).toBe(server.origin);
  await waitForLog(server, STARTED_LINE);
  await page.reload();
  await waitForLog(server, STARTED_LINE, 2);
  await expect(page.getByTestId('welcome-name')).toHaveText('- Brisquel -');
});
