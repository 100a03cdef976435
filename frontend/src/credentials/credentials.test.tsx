// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, setBridge } from '../bridge';
import { initI18n } from '../i18n';
import type { AuthResponse, BuiltinAuthPrompt, BuiltinHostKeyPrompt, HostKeyResponse } from './commands';
import { PromptDialogs } from './PromptDialogs';

let bridge: FakeBridge;
// Answers the test releases itself, to see what happens while an answer is on its way.
let pending: Array<() => void>;

beforeAll(() => {
  initI18n('en');
});
beforeEach(() => {
  pending = [];
  const held = () => new Promise<null>((resolve) => pending.push(() => resolve(null)));
  bridge = new FakeBridge().handle('respond_builtin_auth', held).handle('respond_builtin_host_key', held).handle('log_message', () => null);
  setBridge(bridge);
});
afterEach(() => {
  cleanup();
  setBridge(null);
  vi.restoreAllMocks();
});

function authPrompt(request_id: number, over: Partial<BuiltinAuthPrompt> = {}): BuiltinAuthPrompt {
  return { request_id, session_id: 7, pane_id: 2, host: 'db.example', user: 'alice', port: 2222, kind: 'password', message: `Password ${request_id}:`, can_save: true, alias: '', hop: '', ...over };
}
function hostKeyPrompt(request_id: number, status: 'unknown' | 'changed' = 'unknown', over: Partial<BuiltinHostKeyPrompt> = {}): BuiltinHostKeyPrompt {
  return { request_id, pane_id: 1, info: { host: `h${request_id}.example`, port: 22, algorithm: 'ssh-ed25519', fingerprint: `SHA256:fp${request_id}`, status }, alias: '', hop: '', ...over };
}
const emit = {
  auth: (p: BuiltinAuthPrompt) => act(() => bridge.emit('builtin-auth-prompt', p)),
  hostKey: (p: BuiltinHostKeyPrompt) => act(() => bridge.emit('builtin-host-key-prompt', p)),
};
const authAnswers = () => bridge.callsOf('respond_builtin_auth').map((a) => (a as { response: AuthResponse }).response);
const hostKeyAnswers = () => bridge.callsOf('respond_builtin_host_key').map((a) => (a as { response: HostKeyResponse }).response);
const authDialog = () => screen.getByRole('dialog', { name: 'SSH authentication' });
const hostKeyDialog = () => screen.getByRole('dialog', { name: 'Verify SSH host key' });
const field = () => authDialog().querySelector('input')!;
const settle = () => act(async () => {});

describe('credential dialog', () => {
  it('shows user@host:port, a line break and the message, in an empty focused password field', () => {
    render(<PromptDialogs />);
    expect(screen.queryByRole('dialog')).toBeNull();
    emit.auth(authPrompt(1, { message: 'Enter passphrase for key /k:' }));
    const input = within(authDialog()).getByLabelText('alice@db.example:2222 Enter passphrase for key /k:', { normalizer: (s) => s.replace(/\s+/g, ' ') }) as HTMLInputElement;
    expect(authDialog().querySelector('.bq-input-dialog-label')?.textContent).toBe('alice@db.example:2222\nEnter passphrase for key /k:');
    expect(input.type).toBe('password');
    expect(input.value).toBe('');
    expect(document.activeElement).toBe(input);
    expect(within(authDialog()).getByRole('button', { name: 'Authenticate' })).toBeTruthy();
    expect(within(authDialog()).getByRole('button', { name: 'Cancel' })).toBeTruthy();
  });

  // Two aliases on one address, or a jump host on the way, would otherwise ask alike.
  it.each([
    ['the connection', { alias: 'db-main' }, 'db-main (pane #2)\nalice@db.example:2222\nPassword 1:'],
    ['a jump host on the way', { alias: 'db-main', hop: 'gate' }, 'db-main (pane #2)\njump host gate\nalice@db.example:2222\nPassword 1:'],
  ])('names the alias and the pane it asks for: %s', (_name, over, label) => {
    render(<PromptDialogs />);
    emit.auth(authPrompt(1, over));
    expect(authDialog().querySelector('.bq-input-dialog-label')?.textContent).toBe(label);
  });

  it.each([
    ['Enter with a typed secret', 's3cret pass', (f: HTMLInputElement) => fireEvent.keyDown(f, { key: 'Enter' }), 's3cret pass'],
    ['a click with an empty field', '', () => fireEvent.click(within(authDialog()).getByRole('button', { name: 'Authenticate' })), ''],
    ['Enter with an empty field', '', (f: HTMLInputElement) => fireEvent.keyDown(f, { key: 'Enter' }), ''],
    ['Escape', 'typed then abandoned', (f: HTMLInputElement) => fireEvent.keyDown(f, { key: 'Escape' }), null],
    ['the cancel button', 'typed then abandoned', () => fireEvent.click(within(authDialog()).getByRole('button', { name: 'Cancel' })), null],
  ])('%s answers the head by its id with save false, then shows the next question fresh', async (_name, typed, act_, secret) => {
    render(<PromptDialogs />);
    emit.auth(authPrompt(41));
    emit.auth(authPrompt(42));
    fireEvent.change(field(), { target: { value: typed } });
    act_(field());
    expect(authAnswers()).toEqual([{ request_id: 41, secret, save: false }]);
    // The next question shows at once, even while the answer to the first is still on its way.
    expect(within(authDialog()).getByText(/Password 42:/)).toBeTruthy();
    expect(field().value).toBe('');
    expect(document.activeElement).toBe(field());
    await settle();
    expect(authAnswers()).toHaveLength(1);
  });

  it('shows questions in arrival order, one at a time, and closes after the last', async () => {
    render(<PromptDialogs />);
    for (const id of [5, 3, 9]) emit.auth(authPrompt(id, { message: `Question ${id}` }));
    const shown: string[] = [];
    for (const answer of ['Enter', 'Escape', 'Enter']) {
      shown.push(within(authDialog()).getByText(/Question \d/).textContent!.split('\n')[1]);
      fireEvent.change(field(), { target: { value: `pw-${shown.length}` } });
      fireEvent.keyDown(field(), { key: answer });
    }
    expect(shown).toEqual(['Question 5', 'Question 3', 'Question 9']);
    expect(authAnswers()).toEqual([
      { request_id: 5, secret: 'pw-1', save: false },
      { request_id: 3, secret: null, save: false },
      { request_id: 9, secret: 'pw-3', save: false },
    ]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('keeps a question that arrives while another is answered, and drops none of identical payloads', () => {
    render(<PromptDialogs />);
    const same = authPrompt(8);
    emit.auth(same);
    fireEvent.keyDown(field(), { key: 'Escape' });
    emit.auth({ ...same });
    emit.auth({ ...same, request_id: 9 });
    fireEvent.keyDown(field(), { key: 'Escape' });
    fireEvent.keyDown(field(), { key: 'Escape' });
    expect(authAnswers().map((a) => a.request_id)).toEqual([8, 8, 9]);
  });

  it.each([
    ['the key-down comes before compositionend', ['start', 'enter-composing', 'end']],
    ['compositionend comes before the key-down', ['start', 'end', 'enter-229']],
    ['Escape during the composition', ['start', 'escape-composing', 'end']],
  ])('an Enter or Escape that ends an input-method composition does nothing (%s)', (_name, steps) => {
    render(<PromptDialogs />);
    emit.auth(authPrompt(1));
    const f = field();
    for (const step of steps) {
      if (step === 'start') fireEvent.compositionStart(f);
      if (step === 'end') fireEvent.compositionEnd(f);
      if (step === 'enter-composing') fireEvent.keyDown(f, { key: 'Enter', isComposing: true });
      if (step === 'escape-composing') fireEvent.keyDown(f, { key: 'Escape', isComposing: true });
      if (step === 'enter-229') fireEvent.keyDown(f, { key: 'Enter', keyCode: 229 });
    }
    fireEvent.change(f, { target: { value: 'パス' } });
    expect(authAnswers()).toEqual([]);
    fireEvent.keyDown(f, { key: 'Enter' });
    expect(authAnswers()).toEqual([{ request_id: 1, secret: 'パス', save: false }]);
  });

  it('shows nothing of a refused answer and never puts the secret on a console line', async () => {
    const lines = [vi.spyOn(console, 'log'), vi.spyOn(console, 'error'), vi.spyOn(console, 'warn')];
    bridge.handle('respond_builtin_auth', () => Promise.reject({ kind: 'cancelled', message: 'SSH接続は既に終了しています' }));
    render(<PromptDialogs />);
    emit.auth(authPrompt(1));
    fireEvent.change(field(), { target: { value: 'hunter2-secret' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.body.textContent).not.toMatch(/終了|hunter2/);
    const logged = JSON.stringify([...lines.flatMap((l) => l.mock.calls), ...bridge.callsOf('log_message')]);
    expect(logged).not.toContain('hunter2-secret');
  });

  it('keeps no typed secret in the page once it is sent', async () => {
    render(<PromptDialogs />);
    emit.auth(authPrompt(1));
    emit.auth(authPrompt(2));
    fireEvent.change(field(), { target: { value: 'first-secret' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    const values = () => [...document.querySelectorAll('input')].map((i) => i.value);
    expect(values()).toEqual(['']);
    fireEvent.change(field(), { target: { value: 'second-secret' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    await act(async () => pending.splice(0).forEach((release) => release()));
    expect(values()).toEqual([]);
  });
});

describe('host-key dialog', () => {
  it('shows host:port, the algorithm and the fingerprint in bold, with Cancel focused as the default', () => {
    render(<PromptDialogs />);
    emit.hostKey(hostKeyPrompt(3));
    const dialog = hostKeyDialog();
    const lines = [...dialog.querySelectorAll('.bq-host-key > div')].map((d) => d.textContent);
    expect(lines).toEqual(['h3.example:22', 'ssh-ed25519', 'SHA256:fp3']);
    expect(within(dialog).getByText('SHA256:fp3').tagName).toBe('STRONG');
    const cancel = within(dialog).getByRole('button', { name: 'Cancel' });
    expect(document.activeElement).toBe(cancel);
    expect(cancel.className).toContain('btnDefault');
    const trust = within(dialog).getByRole('button', { name: 'Trust and connect' });
    expect(trust.className).not.toMatch(/btnDefault|btnDangerous/);
  });

  // Several aliases on one address would otherwise ask alike; the pane has no name here, so its number shows.
  it.each([
    ['the connection', { alias: 'db-main' }, ['db-main (pane #1)', 'h3.example:22']],
    ['a jump host on the way', { alias: 'db-main', hop: 'gate' }, ['db-main (pane #1)', 'jump host gate', 'h3.example:22']],
  ])('names the alias and the pane it asks for: %s', (_name, over, first) => {
    render(<PromptDialogs />);
    emit.hostKey(hostKeyPrompt(3, 'unknown', over));
    const lines = [...hostKeyDialog().querySelectorAll('.bq-host-key > div')].map((d) => d.textContent);
    expect(lines).toEqual([...first, 'ssh-ed25519', 'SHA256:fp3']);
  });

  it('gives the trust button the dangerous style for a changed key', () => {
    render(<PromptDialogs />);
    emit.hostKey(hostKeyPrompt(3, 'changed'));
    expect(within(hostKeyDialog()).getByRole('button', { name: 'Trust and connect' }).className).toContain('btnDangerous');
  });

  it('says which key of another type is known, with the dangerous style, and nothing of it for a new host', () => {
    render(<PromptDialogs />);
    const known = { algorithm: 'ssh-ed25519', fingerprint: 'SHA256:old', file: '/home/a/.ssh/known_hosts', line: 3 };
    const p = hostKeyPrompt(4);
    emit.hostKey({ ...p, info: { ...p.info, algorithm: 'ssh-rsa', other_known_keys: [known] } });
    const dialog = hostKeyDialog();
    const warning = within(dialog).getByRole('alert');
    expect(warning.textContent).toContain('already known by a key of another type');
    expect(warning.textContent).toContain('Known: ssh-ed25519 SHA256:old (/home/a/.ssh/known_hosts, line 3)');
    expect(within(dialog).getByRole('button', { name: 'Trust and connect' }).className).toContain('btnDangerous');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    emit.hostKey({ ...hostKeyPrompt(5), info: { ...hostKeyPrompt(5).info, other_known_keys: [] } });
    expect(within(hostKeyDialog()).queryByRole('alert')).toBeNull();
    expect(within(hostKeyDialog()).getByRole('button', { name: 'Trust and connect' }).className).not.toContain('btnDangerous');
  });

  it('sends nothing on Enter, wherever the focus is, and the key goes no further', () => {
    render(<PromptDialogs />);
    const terminal = document.body.appendChild(document.createElement('textarea'));
    const seen: string[] = [];
    terminal.addEventListener('keydown', (e) => seen.push(e.key));
    emit.hostKey(hostKeyPrompt(3));
    const dialog = hostKeyDialog();
    for (const target of [terminal, document.body, within(dialog).getByRole('button', { name: 'Cancel' }), within(dialog).getByRole('button', { name: 'Trust and connect' })]) {
      target.focus();
      const unhandled = fireEvent.keyDown(target, { key: 'Enter' });
      expect(unhandled).toBe(false);
    }
    expect(hostKeyAnswers()).toEqual([]);
    expect(seen).toEqual([]);
    expect(hostKeyDialog()).toBeTruthy();
    terminal.remove();
  });

  it('trusts on a click, cancels on Escape and on the cancel button, in arrival order', () => {
    render(<PromptDialogs />);
    for (const id of [10, 11, 12]) emit.hostKey(hostKeyPrompt(id));
    const shown: string[] = [];
    const answer = [
      () => fireEvent.click(within(hostKeyDialog()).getByRole('button', { name: 'Trust and connect' })),
      () => fireEvent.keyDown(document.body, { key: 'Escape' }),
      () => fireEvent.click(within(hostKeyDialog()).getByRole('button', { name: 'Cancel' })),
    ];
    for (const a of answer) {
      shown.push(within(hostKeyDialog()).getByText(/^SHA256:/).textContent!);
      a();
    }
    expect(shown).toEqual(['SHA256:fp10', 'SHA256:fp11', 'SHA256:fp12']);
    expect(hostKeyAnswers()).toEqual([
      { request_id: 10, accepted: true },
      { request_id: 11, accepted: false },
      { request_id: 12, accepted: false },
    ]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('shows the next question fresh while a trust answer is on its way, and hides a refused answer', async () => {
    bridge.handle('respond_builtin_host_key', () => Promise.reject({ kind: 'cancelled', message: 'ホスト鍵確認は既に終了しています' }));
    render(<PromptDialogs />);
    emit.hostKey(hostKeyPrompt(1));
    emit.hostKey(hostKeyPrompt(2));
    fireEvent.click(within(hostKeyDialog()).getByRole('button', { name: 'Trust and connect' }));
    const next = within(hostKeyDialog()).getByRole('button', { name: 'Trust and connect' });
    expect(next.hasAttribute('disabled')).toBe(false);
    expect(document.activeElement).toBe(within(hostKeyDialog()).getByRole('button', { name: 'Cancel' }));
    await settle();
    expect(document.body.textContent).not.toContain('終了');
    expect(hostKeyAnswers().map((a) => a.request_id)).toEqual([1]);
  });
});

describe('both kinds at once', () => {
  it('shows both dialogs, each with its own queue and keys', () => {
    render(<PromptDialogs />);
    emit.hostKey(hostKeyPrompt(1));
    emit.auth(authPrompt(2));
    emit.hostKey(hostKeyPrompt(3));
    expect(screen.getAllByRole('dialog')).toHaveLength(2);
    // The password dialog showed last, so it has the focus and lies on top.
    expect(document.activeElement).toBe(field());
    expect(screen.getByTestId('auth-layer').className).toContain('top');
    fireEvent.change(field(), { target: { value: 'pw' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(authAnswers()).toEqual([{ request_id: 2, secret: 'pw', save: false }]);
    expect(hostKeyAnswers()).toEqual([]);
    expect(within(hostKeyDialog()).getByText('SHA256:fp1')).toBeTruthy();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(hostKeyAnswers()).toEqual([{ request_id: 1, accepted: false }]);
    expect(within(hostKeyDialog()).getByText('SHA256:fp3')).toBeTruthy();
  });

  it('leaves Escape in the password field to the password dialog while a host key is asked about', () => {
    render(<PromptDialogs />);
    emit.auth(authPrompt(2));
    emit.hostKey(hostKeyPrompt(1));
    expect(screen.getByTestId('host-key-layer').className).toContain('top');
    field().focus();
    fireEvent.keyDown(field(), { key: 'Escape' });
    expect(authAnswers()).toEqual([{ request_id: 2, secret: null, save: false }]);
    expect(hostKeyAnswers()).toEqual([]);
  });
});

it('listens from mount to unmount only', () => {
  const { unmount } = render(<PromptDialogs />);
  expect(bridge.listenerCount('builtin-auth-prompt')).toBe(1);
  expect(bridge.listenerCount('builtin-host-key-prompt')).toBe(1);
  unmount();
  expect(bridge.listenerCount('builtin-auth-prompt')).toBe(0);
  expect(bridge.listenerCount('builtin-host-key-prompt')).toBe(0);
});
