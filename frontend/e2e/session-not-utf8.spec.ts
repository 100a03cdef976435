// A ~/.ssh/config holding a byte that is not UTF-8 (a Latin-1 comment), through the real page and
// backend against a real sshd, judged by ssh -G: ssh reads such a file byte by byte, so the panel
// lists its hosts (the byte shown as U+FFFD), the built-in client connects to them, and an edit of
// the file is refused in the dialog with every byte of it left as it was.
import fs from 'node:fs';
import path from 'node:path';
import { expect, test } from './fixtures';
import { prepareHome } from './bashPanes';
import { Sshd } from './sshd';
import { openSessionPanel, sshG } from './sshTree';

test.describe.configure({ timeout: 90_000 });

test('a config with a Latin-1 byte lists its hosts, the built-in client connects, an edit is refused and writes nothing', async ({ page, brisquel }, testInfo) => {
  const sshd = await Sshd.start();
  try {
    prepareHome(brisquel, { terminal_backend: 'builtin', restore_on_startup: false });
    sshd.writeClientHome(brisquel.home, 'a');
    const ssh = path.join(brisquel.home, '.ssh');
    const config = path.join(ssh, 'config');
    const bytes = Buffer.concat([Buffer.from([0x23, 0x20, 0x63, 0x61, 0x66, 0xe9, 0x0a]), fs.readFileSync(config), Buffer.from('Host b\n  HostName bx\n')]);
    fs.writeFileSync(config, bytes, { mode: 0o600 });
    const before = { a: sshG(brisquel, 'a'), b: sshG(brisquel, 'b') };
    expect(before.a).toMatchObject({ hostname: '127.0.0.1', port: String(sshd.port) });
    expect(before.b.hostname).toBe('bx');
    const files = fs.readdirSync(ssh).sort();

    const { tree } = await openSessionPanel(page, brisquel);
    await expect(tree.getByTestId('session-row-a')).toContainText('caf\ufffd');
    await expect(tree.getByTestId('session-row-b')).toContainText('b');
    await expect(page.getByTestId('session-load-failed')).toHaveCount(0);
    await expect(page.getByTestId('session-tree-notes')).toContainText(`${config} line 1: This line holds bytes that are not UTF-8 text`);
    await page.screenshot({ path: testInfo.outputPath('session-not-utf8.png') });

    // The built-in client reads the file as ssh does and reaches the server.
    await tree.getByTestId('session-row-a').dblclick();
    await expect(page.locator('[data-testid="pane-tab"][data-pane-id="0"] [data-status]')).toHaveAttribute('data-status', 'Connected', { timeout: 20_000 });
    await sshd.waitForLog('Accepted publickey');
    if ((await page.getByTestId('session-panel').count()) === 0) await page.getByTestId('toolbar-session').click();

    // The form saves into the file: refused in words, nothing written.
    await tree.getByTestId('session-row-b').hover();
    await tree.getByTestId('session-row-b').getByRole('button', { name: 'Edit host' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit Host' });
    await expect(edit.getByRole('textbox', { name: 'HostName' })).toHaveValue('bx');
    await edit.getByRole('textbox', { name: 'HostName' }).fill('by');
    await edit.getByRole('button', { name: 'Save' }).click();
    // The refusal names the file and the line at fault.
    await expect(edit.getByRole('alert')).toContainText(`${config} is not valid UTF-8 text (line 1)`);
    expect(fs.readFileSync(config).equals(bytes)).toBe(true);
    expect(fs.readdirSync(ssh).sort()).toEqual(files);
    expect({ a: sshG(brisquel, 'a'), b: sshG(brisquel, 'b') }).toEqual(before);
  } finally {
    await sshd.stop();
  }
});
