// Built-in SSH panes that cannot connect say why on their own screen, as the user sees it in the
// page: a host in a config the built-in client refuses (a Match line anywhere in it) says so with the
// way out, in the interface language, whether it is opened from the session panel or reconnected
// from the saved session; a host whose name does not resolve says that, as it did. Both end in Error.
// No server is needed: nothing gets as far as a connection (the name that does not resolve is refused
// by the resolver itself, so no lookup leaves the machine).
import fs from 'node:fs';
import path from 'node:path';
import type { Page } from '@playwright/test';
import { expect, openAccepted, test, type Brisquel } from './fixtures';
import { dismissRequirements, prepareHome, screen } from './bashPanes';

const MATCH_CONFIG = 'Host refused\n  HostName 127.0.0.1\n\nMatch all\n  User other\n';

const MATCH_REFUSAL = {
  en: 'Match is not supported by the built-in SSH client; use the OpenSSH client for this host',
  ja: 'Builtin SSHでは現在 Match を利用できません。このホストにはOpenSSHクライアントを使ってください',
} as const;

function writeConfig(b: Brisquel, text: string): string {
  const ssh = path.join(b.home, '.ssh');
  fs.mkdirSync(ssh, { recursive: true, mode: 0o700 });
  const config = path.join(ssh, 'config');
  fs.writeFileSync(config, text, { mode: 0o600 });
  return config;
}

// The pane's screen as one text: its rows joined, so a line the terminal wrapped reads whole.
async function screenLine(page: Page, id: number): Promise<string> {
  const rows = await screen(page, id).locator(':scope > div').allInnerTexts();
  return rows.map((r) => r.replace(/\u00a0/g, ' ').trimEnd()).join('');
}

async function expectSays(page: Page, id: number, lines: string[]): Promise<void> {
  const wanted = lines.map((l) => `[Builtin SSH] ${l}`).join('');
  await expect.poll(() => screenLine(page, id), { message: `pane ${id} says ${wanted}`, timeout: 20_000 }).toContain(wanted);
}

const status = (page: Page, id: number) => page.locator(`[data-testid="pane-tab"][data-pane-id="${id}"] [data-status]`);

async function openFromSessionPanel(page: Page, b: Brisquel, alias: string): Promise<void> {
  const server = await b.start();
  await openAccepted(page, server);
  await expect(page.getByTestId('workspace')).toHaveCount(1);
  await dismissRequirements(page);
  await page.getByTestId(`session-row-${alias}`).dblclick();
}

for (const language of ['en', 'ja'] as const) {
  test(`a built-in pane for a host in a config holding Match all says why in the pane (${language})`, async ({ page, brisquel }, testInfo) => {
    prepareHome(brisquel, { terminal_backend: 'builtin', language, restore_on_startup: false });
    const config = writeConfig(brisquel, MATCH_CONFIG);
    await openFromSessionPanel(page, brisquel, 'refused');
    await expectSays(page, 0, [MATCH_REFUSAL[language], `${config}:4: all`]);
    await expect(status(page, 0)).toHaveAttribute('data-status', 'Error');
    await page.screenshot({ path: testInfo.outputPath(`builtin-match-refusal-${language}.png`) });
  });
}

test('a built-in pane reconnected from the saved session says the refusal too', async ({ page, brisquel }) => {
  prepareHome(brisquel, { terminal_backend: 'builtin', confirm_on_close_pane: false });
  const config = writeConfig(brisquel, MATCH_CONFIG);
  const pane = { id: 0, host: 'refused', shellType: 'ssh', name: 'refused', baseName: 'refused', serializedContent: '', wasConnected: true };
  const session = { panes: [pane], gridConfig: { pane_ids: [0], rows: 1, cols: 1 }, layoutMode: 'tab' };
  fs.writeFileSync(path.join(brisquel.configHome, 'brisquel', 'session.json'), JSON.stringify(session), { mode: 0o600 });
  const server = await brisquel.start();
  await openAccepted(page, server);
  await dismissRequirements(page);
  await expectSays(page, 0, [MATCH_REFUSAL.en, `${config}:4: all`]);
  await expect(status(page, 0)).toHaveAttribute('data-status', 'Error');
});

test('a built-in pane for a host that does not resolve still says why in the pane', async ({ page, brisquel }) => {
  prepareHome(brisquel, { terminal_backend: 'builtin', restore_on_startup: false });
  // A label longer than 63 characters: the resolver refuses the name before any lookup is sent.
  const name = `${'x'.repeat(70)}.test`;
  writeConfig(brisquel, `Host nowhere\n  HostName ${name}\n  User nobody\n`);
  await openFromSessionPanel(page, brisquel, 'nowhere');
  await expectSays(page, 0, ['SSH route 1/1 (nowhere): TCP/SSH handshake failed', `Host name not found: ${name}`]);
  await expect(status(page, 0)).toHaveAttribute('data-status', 'Error');
});
