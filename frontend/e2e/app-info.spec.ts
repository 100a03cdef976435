import { test, expect } from './fixtures';

test('the page shows the name and version that get_app_info answers, and logs through the backend', async ({ page, brisquel }) => {
  const server = await brisquel.start();
  await page.goto(server.url);
  await expect(page.getByTestId('app-name')).toHaveText('Brisquel');
  await expect(page.getByTestId('app-version')).toHaveText(/^\d+\.\d+\.\d+/);
  // The token left the address bar.
  expect(page.url()).toBe(server.origin);
  await expect.poll(() => server.stderr()).toMatch(/\[frontend\] \[App\] Brisquel \S+ started/);
  // A reload of the same tab still reaches the backend.
  await page.reload();
  await expect(page.getByTestId('app-name')).toHaveText('Brisquel');
});
