// Reordering a tree whose ~/.ssh/config includes a file another tool keeps outside ~/.ssh and a file
// beside it, against the real backend and ssh -G: the top level shows the hosts of all three files,
// each move is saved into the file that holds the moved host, every other file keeps its bytes, and
// a host cannot be dropped among the hosts of another file.
import fs from 'node:fs';
import path from 'node:path';
import { expect, test, type Brisquel } from './fixtures';
import { openSessionPanel, read, rowNames, sshG, writeSshTree } from './sshTree';

test.describe.configure({ timeout: 90_000 });

const CONFIG = `Include ~/.vmtool/ssh/config
Include extra.conf

Host alpha
  HostName 127.0.0.1
  User alpha-user

Host beta
  HostName 127.0.0.2
  Port 2202

Host gamma
  HostName 127.0.0.3
`;
const TOOL = 'Host vm1\n  HostName 10.9.0.1\n  User vmu\n\nHost vm2\n  HostName 10.9.0.2\n  Port 2222\n';
const EXTRA = 'Host x1\n  HostName 10.8.0.1\n';
const ALIASES = ['alpha', 'beta', 'gamma', 'vm1', 'vm2', 'x1'];

function prepareTree(b: Brisquel) {
  const ssh = writeSshTree(b, { config: CONFIG, 'extra.conf': EXTRA });
  const tool = path.join(b.home, '.vmtool', 'ssh', 'config');
  fs.mkdirSync(path.dirname(tool), { recursive: true, mode: 0o700 });
  fs.writeFileSync(tool, TOOL);
  return { config: path.join(ssh, 'config'), extra: path.join(ssh, 'extra.conf'), tool };
}

const resolveAll = (b: Brisquel) => Object.fromEntries(ALIASES.map((a) => [a, sshG(b, a)]));
const order = async (page: Parameters<typeof rowNames>[0], names: string[]) => (await rowNames(page)).filter((n) => names.includes(n));

test('each move is saved into the file that holds the host; other files keep their bytes; ssh resolves as before', async ({ page, brisquel }, testInfo) => {
  const files = prepareTree(brisquel);
  const resolved = resolveAll(brisquel);
  expect(resolved.vm2).toMatchObject({ hostname: '10.9.0.2', port: '2222' });
  const { tree } = await openSessionPanel(page, brisquel);
  for (const alias of ALIASES) await expect(tree.getByTestId(`session-row-${alias}`)).toHaveCount(1);
  // The included files' hosts stand where their Include lines do, above the hosts of ~/.ssh/config.
  expect(await order(page, ALIASES)).toEqual(['vm1', 'vm2', 'x1', 'alpha', 'beta', 'gamma']);
  const row = (name: string) => tree.getByTestId(`session-row-${name}`);
  const save = async () => {
    await page.getByTestId('reorder-banner').getByRole('button', { name: 'Save' }).click();
    await expect(page.getByTestId('reorder-banner')).toHaveCount(0);
  };

  // A host of ~/.ssh/config: gamma above beta. Only that file is written.
  await page.getByRole('button', { name: 'Reorder' }).click();
  await row('gamma').dragTo(row('beta'), { targetPosition: { x: 30, y: 3 } });
  expect(await order(page, ['alpha', 'beta', 'gamma'])).toEqual(['alpha', 'gamma', 'beta']);
  await save();
  await expect.poll(() => read(files.config)).toBe(
    'Include ~/.vmtool/ssh/config\nInclude extra.conf\n\nHost alpha\n  HostName 127.0.0.1\n  User alpha-user\n\n' +
      'Host gamma\n  HostName 127.0.0.3\nHost beta\n  HostName 127.0.0.2\n  Port 2202\n\n',
  );
  expect(read(files.tool)).toBe(TOOL);
  expect(read(files.extra)).toBe(EXTRA);
  expect(fs.existsSync(`${files.tool}.bak`)).toBe(false);
  expect(resolveAll(brisquel)).toEqual(resolved);
  await expect.poll(() => order(page, ['alpha', 'beta', 'gamma'])).toEqual(['alpha', 'gamma', 'beta']);

  // A host cannot be dropped among the hosts of another file: over beta the drop line shows, over
  // vm1 it does not, and letting go there changes nothing.
  const config = read(files.config);
  await page.getByRole('button', { name: 'Reorder' }).click();
  const before = await rowNames(page);
  await row('alpha').hover();
  await page.mouse.down();
  const box = async (name: string) => (await row(name).boundingBox())!;
  const beta = await box('beta');
  await page.mouse.move(beta.x + 30, beta.y + 3, { steps: 4 });
  await expect(row('beta')).toHaveClass(/drop-before/);
  const vm1 = await box('vm1');
  await page.mouse.move(vm1.x + 30, vm1.y + 3, { steps: 4 });
  await expect(row('beta')).not.toHaveClass(/drop-/);
  await expect(row('vm1')).not.toHaveClass(/drop-/);
  await page.screenshot({ path: testInfo.outputPath('session-reorder-other-file.png') });
  await page.mouse.up();
  expect(await rowNames(page)).toEqual(before);

  // One included host above the other, in the file outside ~/.ssh: saved into that file, with its
  // backup beside it; ~/.ssh/config and the file beside it keep their bytes.
  await row('vm2').dragTo(row('vm1'), { targetPosition: { x: 30, y: 3 } });
  expect(await order(page, ['vm1', 'vm2'])).toEqual(['vm2', 'vm1']);
  await save();
  await expect.poll(() => read(files.tool)).toBe('Host vm2\n  HostName 10.9.0.2\n  Port 2222\nHost vm1\n  HostName 10.9.0.1\n  User vmu\n\n');
  expect(read(`${files.tool}.bak`)).toBe(TOOL);
  expect(read(files.config)).toBe(config);
  expect(read(files.extra)).toBe(EXTRA);
  expect(resolveAll(brisquel)).toEqual(resolved);
  await expect.poll(() => order(page, ['vm1', 'vm2'])).toEqual(['vm2', 'vm1']);
});
