// A page that starts while panes are live takes them over: a reload of the served page, and a second
// tab. Real bash, a real OpenSSH pane to the test sshd through the system ssh client, restore on.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import type { Page } from '@playwright/test';
import { test, expect, openAccepted, type Brisquel, type Server } from './fixtures';
import { dismissRequirements, expectScreen, prepareHome, screenText, typeIn } from './bashPanes';
import { dismissRequirements as dismissInAnyLanguage } from './filerSetup';
import { nssWrapperEnv, Sshd } from './sshd';

test.describe.configure({ timeout: 120_000 });

let sshd: Sshd;
test.beforeAll(async () => {
  sshd = await Sshd.start();
});
test.afterAll(async () => {
  await sshd.stop();
});

// A saved session of a bash pane and an SSH pane that both reconnect at start.
function savedBashAndSsh(b: Brisquel): void {
  prepareHome(b);
  sshd.writeClientHome(b.home, 'web');
  const panes = [
    { id: 0, host: '', shellType: 'bash', name: 'bash-1', baseName: 'bash', serializedContent: '', wasConnected: true },
    { id: 1, host: 'web', shellType: 'ssh', name: 'web', baseName: 'web', serializedContent: '', wasConnected: true },
  ];
  const session = { panes, gridConfig: { pane_ids: [0, 1], rows: 1, cols: 2 }, layoutMode: 'grid', maxGridCols: 2 };
  fs.writeFileSync(path.join(b.configHome, 'brisquel', 'session.json'), JSON.stringify(session), { mode: 0o600 });
}

const sessionFile = (b: Brisquel) => path.join(b.configHome, 'brisquel', 'session.json');

// The pids of `sleep 1000` processes below the served backend.
function sleepPids(server: Server): number[] {
  const rows = execFileSync('ps', ['-eo', 'pid=,ppid=,args='], { encoding: 'utf8' })
    .split('\n')
    .map((l) => /^\s*(\d+)\s+(\d+)\s+(.*)$/.exec(l))
    .filter((m): m is RegExpExecArray => m !== null)
    .map((m) => ({ pid: Number(m[1]), ppid: Number(m[2]), args: m[3] }));
  const below = new Set([server.process.pid!]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const r of rows) if (below.has(r.ppid) && !below.has(r.pid)) (below.add(r.pid), (grew = true));
  }
  return rows.filter((r) => below.has(r.pid) && r.args === 'sleep 1000').map((r) => r.pid);
}

// Lines of the backend that start, restart or add panes.
const paneStarts = (server: Server) => (server.stderr().match(/\[(init_pty|reconnect_pane|open_pane|open_pane_after|restore_panes)\]/g) ?? []).length;
// Logins to the sshd this test made: the sshd serves every test of the file, in this worker.
const loginsSoFar = () => (sshd.logText().match(/Accepted publickey/g) ?? []).length;
let loginsBefore = 0;
const logins = () => loginsSoFar() - loginsBefore;

async function paneNames(page: Page): Promise<string[]> {
  return page.getByTestId('pane-name').allInnerTexts();
}

// Both panes are up: bash at its prompt, the SSH pane logged in and answering, a sleep running in bash.
async function startPanes(page: Page, server: Server): Promise<void> {
  await openAccepted(page, server);
  await dismissRequirements(page);
  await expect(page.getByTestId('pane-cell')).toHaveCount(2);
  await expectScreen(page, 0, /ws> /);
  await expect(page.locator('[data-testid="pane-bar"] [data-status="Connected"]')).toHaveCount(2);
  await typeIn(page, 1, 'echo remote-$((20+1))');
  await expectScreen(page, 1, /^remote-21$/m);
  await typeIn(page, 0, 'echo local-$((6*7)); sleep 1000; echo done');
  await expectScreen(page, 0, /^local-42$/m);
  await expect.poll(() => sleepPids(server).length).toBe(1);
}

test.beforeEach(() => {
  test.skip(!sshd.privileged, 'SSH panes need PTYs from the root sshd (run as root)');
  loginsBefore = loginsSoFar();
});

test('a reload takes the live panes over once each; the programs run on and session.json stays as it was', async ({ page, brisquel }, testInfo) => {
  savedBashAndSsh(brisquel);
  const server = await brisquel.start({ env: nssWrapperEnv(brisquel) });
  await startPanes(page, server);
  const sleeping = sleepPids(server);
  const names = await paneNames(page);
  expect(logins()).toBe(1);
  // The page writes the screens a while after output; once the running command is in the file, a
  // later write of the old page holds the same screens.
  // Output is written at most every ten seconds.
  await expect.poll(() => fs.readFileSync(sessionFile(brisquel), 'utf8'), { timeout: 30_000 }).toContain('sleep 1000; echo done');
  const saved = fs.readFileSync(sessionFile(brisquel));
  const starts = paneStarts(server);

  await page.reload();
  await expect(page.getByTestId('pane-cell')).toHaveCount(2);
  await expect.poll(() => server.stderr().match(/\[App\] Terminal [01] taken over/g)?.length ?? 0).toBe(2);
  // The same panes once each, their names, and what they showed.
  expect(await paneNames(page)).toEqual(names);
  await expect(page.locator('[data-testid="pane-cell"][data-pane-id="0"]')).toHaveCount(1);
  await expect(page.locator('[data-testid="pane-cell"][data-pane-id="1"]')).toHaveCount(1);
  await expectScreen(page, 0, /^local-42$/m);
  await expectScreen(page, 1, /^remote-21$/m);
  expect((await screenText(page, 0)).match(/^local-42$/gm)).toHaveLength(1);
  await page.screenshot({ path: testInfo.outputPath('reload-taken-over.png') });
  // Nothing was started again: the sleep is the same process, the SSH pane did not log in again.
  expect(sleepPids(server)).toEqual(sleeping);
  expect(paneStarts(server)).toBe(starts);
  expect(logins()).toBe(1);
  expect(fs.readFileSync(sessionFile(brisquel)).equals(saved)).toBe(true);

  // Both panes still answer the new page.
  await typeIn(page, 1, 'echo again-$((1+1))');
  await expectScreen(page, 1, /^again-2$/m);
  expect(sleepPids(server)).toEqual(sleeping);
});

test('a second page takes over and the first one says it was replaced and sends nothing more', async ({ page, brisquel, context }, testInfo) => {
  savedBashAndSsh(brisquel);
  const server = await brisquel.start({ env: nssWrapperEnv(brisquel) });
  await startPanes(page, server);
  const sleeping = sleepPids(server);
  const starts = paneStarts(server);

  const second = await context.newPage();
  await openAccepted(second, server);
  await expect(page.getByTestId('page-replaced')).toBeVisible();
  await expect(page.getByTestId('page-replaced')).toContainText('This page was replaced');
  await page.screenshot({ path: testInfo.outputPath('first-page-replaced.png') });
  await expect(second.getByTestId('pane-cell')).toHaveCount(2);
  await expect(second.getByTestId('page-replaced')).toHaveCount(0);
  await expectScreen(second, 0, /^local-42$/m);
  await expectScreen(second, 1, /^remote-21$/m);

  // What is typed in the replaced page (its focus is still in the bash pane, where sleep echoes what
  // reaches it) goes nowhere; the new page's typing there arrives after it would have.
  await page.keyboard.type('ghost-input');
  await typeIn(second, 0, 'alive-input');
  await expectScreen(second, 0, /alive-input/);
  expect(await screenText(second, 0)).not.toMatch(/ghost/);
  await typeIn(second, 1, 'echo alive-$((2+2))');
  await expectScreen(second, 1, /^alive-4$/m);
  expect(sleepPids(server)).toEqual(sleeping);
  expect(paneStarts(server)).toBe(starts);
  expect(logins()).toBe(1);

  // A reload of the replaced page takes the panes back, still once each.
  await page.reload();
  await expect(second.getByTestId('page-replaced')).toBeVisible();
  await expect(page.getByTestId('pane-cell')).toHaveCount(2);
  await expectScreen(page, 1, /^alive-4$/m);
  expect(sleepPids(server)).toEqual(sleeping);
  expect(paneStarts(server)).toBe(starts);
});

test('a restored pane that was never connected again shows its saved screen after a reload', async ({ page, brisquel }) => {
  prepareHome(brisquel);
  const panes = [{ id: 0, host: '', shellType: 'bash', name: 'bash-1', baseName: 'bash', serializedContent: 'kept-screen-77\r\n', wasConnected: false }];
  const session = JSON.stringify({ panes, gridConfig: { pane_ids: [0], rows: 1, cols: 1 }, layoutMode: 'tab' });
  fs.writeFileSync(sessionFile(brisquel), session, { mode: 0o600 });
  const server = await brisquel.start();
  await openAccepted(page, server);
  await dismissRequirements(page);
  await expectScreen(page, 0, /kept-screen-77/);
  await expect(page.locator('[data-status="Disconnected"]')).toHaveCount(1);
  const starts = paneStarts(server);

  await page.reload();
  await expect.poll(() => server.stderr().match(/\[App\] Terminal 0 taken over/g)?.length ?? 0).toBe(1);
  await expectScreen(page, 0, /kept-screen-77/);
  await expect(page.locator('[data-status="Disconnected"]')).toHaveCount(1);
  expect(paneStarts(server)).toBe(starts);
  expect(fs.readFileSync(sessionFile(brisquel), 'utf8')).toBe(session);
});

test('the replaced notice follows the interface language', async ({ page, brisquel, context }) => {
  prepareHome(brisquel);
  const settings = path.join(brisquel.configHome, 'brisquel', 'settings.json');
  fs.writeFileSync(settings, JSON.stringify({ ...JSON.parse(fs.readFileSync(settings, 'utf8')), language: 'ja' }));
  const server = await brisquel.start();
  await openAccepted(page, server);
  await dismissInAnyLanguage(page);
  await page.getByTestId('session-row-bash').dblclick();
  await expect(page.getByTestId('pane-cell')).toHaveCount(1);
  const second = await context.newPage();
  await openAccepted(second, server);
  await expect(page.getByTestId('page-replaced')).toContainText('このページは置き換えられました');
  await expect(second.getByTestId('pane-cell')).toHaveCount(1);
});
