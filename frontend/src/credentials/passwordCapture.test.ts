import { describe, expect, it } from 'vitest';
import { filterKeys, inList, rowId, switched } from './agentKeys';
import type { AgentKey } from './commands';
import { PasswordCapture, type CaptureDeps, type PasswordTarget } from './passwordCapture';

interface Store {
  saved: Map<string, Array<{ password: string; prompt: string }>>;
  injected: Array<{ paneId: number; target: PasswordTarget; index: number }>;
  lines: string[];
}

const keyOf = (t: PasswordTarget) => `${t.host}|${t.user}|${t.port}`;

// Pane 1 is an ssh pane to "web", whose passwords are kept under web.example / deploy / 2222.
const WEB = 'web.example|deploy|2222';
function flow(over: Partial<CaptureDeps> = {}, panes: Record<number, { shellType: string; host: string }> = { 1: { shellType: 'ssh', host: 'web' } }) {
  const store: Store = { saved: new Map(), injected: [], lines: [] };
  let saving = true;
  const deps: CaptureDeps = {
    paneInfo: (id) => panes[id],
    passwordSaving: () => saving,
    hostDetails: async (alias) => {
      if (alias === 'web') return { host: 'web.example', user: 'deploy', port: 2222 };
      throw new Error(`no host ${alias}`);
    },
    osUser: async () => 'me',
    savedPrompts: async (t) => (store.saved.get(keyOf(t)) ?? []).map((s) => s.prompt),
    isDuplicate: async (t, p) => (store.saved.get(keyOf(t)) ?? []).some((s) => s.password === p),
    save: async (t, password, prompt) => {
      store.saved.set(keyOf(t), [...(store.saved.get(keyOf(t)) ?? []), { password, prompt }]);
    },
    inject: async (paneId, target, index) => {
      store.injected.push({ paneId, target, index });
    },
    log: (line) => store.lines.push(line),
    ...over,
  };
  const capture = new PasswordCapture(deps, 0);
  return { capture, store, setSaving: (v: boolean) => (saving = v) };
}

// Two turns: the offer's checks answer in the first, its hold ends in the next.
const tick = () => new Promise((r) => setTimeout(r, 0));
const settle = async () => {
  await tick();
  await tick();
};
const said = (c: PasswordCapture, pane: number, text: string) => c.onOutput(pane, new TextEncoder().encode(text));
// Keys typed at the prompt; after Enter the program takes the answer and goes on.
const type = (c: PasswordCapture, pane: number, keys: string[]) =>
  keys.forEach((k) => {
    c.onInput(pane, k);
    if (k === '\r') said(c, pane, '\r\nWelcome to web\r\n$ ');
  });

describe('password capture', () => {
  it('offers what was typed at a prompt once, then suggests it at the next prompt of the same target', async () => {
    const { capture, store } = flow();
    await capture.onPrompt({ pane_id: 1, matched: true, matched_text: 'Password: ' });
    type(capture, 1, ['s', 'e', 'x', '\x7f', 'c', '\x1b[D', 'r', '\r']);
    await settle();
    expect(capture.saveOffer).toMatchObject({ paneId: 1, host: 'web.example', user: 'deploy', port: 2222, password: 'secr', prompt: 'Password: ' });
    await capture.confirmSave();
    expect(capture.saveOffer).toBeNull();

    await capture.onPrompt({ pane_id: 1, matched: false, matched_text: '' });
    await capture.onPrompt({ pane_id: 1, matched: true, matched_text: 'Password: ' });
    expect(capture.suggestion).toMatchObject({ paneId: 1, prompts: ['Password: '] });
    capture.choose(0);
    await settle();
    expect(store.injected).toEqual([{ paneId: 1, target: { host: 'web.example', user: 'deploy', port: 2222 }, index: 0 }]);
    // The injected password is not captured: Enter with an empty buffer offers nothing.
    capture.dismiss();
    type(capture, 1, ['\r']);
    await settle();
    expect(capture.saveOffer).toBeNull();

    // Typed again at a later prompt, the same password is not offered a second time.
    await capture.onPrompt({ pane_id: 1, matched: false, matched_text: '' });
    await capture.onPrompt({ pane_id: 1, matched: true, matched_text: 'Password: ' });
    type(capture, 1, [...'secr', '\r']);
    await settle();
    expect(capture.saveOffer).toBeNull();
    expect(store.lines.join('\n')).not.toContain('secr');
  });

  it.each([
    ['Ctrl+C drops the capture', ['a', 'b', '\x03', '\r'], null],
    ['Ctrl+Z drops the capture', ['a', '\x1a', '\r'], null],
    ['a paste is ignored', ['pw', 'a', '\r'], 'a'],
    ['backspace past the start is harmless', ['\x7f', 'é', '\r'], 'é'],
  ])('%s', async (_name, keys, offered) => {
    const { capture } = flow();
    await capture.onPrompt({ pane_id: 1, matched: true, matched_text: 'Password: ' });
    type(capture, 1, keys as string[]);
    await settle();
    expect(capture.saveOffer?.password ?? null).toBe(offered);
  });

  it('resolves an ssh pane through its host details, else falls back to the alias on port 22', async () => {
    const panes = { 1: { shellType: 'ssh', host: 'web' }, 2: { shellType: 'ssh', host: 'gone' } };
    const { capture } = flow({}, panes);
    expect(await capture.target(1)).toEqual({ host: 'web.example', user: 'deploy', port: 2222 });
    expect(await capture.target(2)).toEqual({ host: 'gone', user: 'me', port: 22 });
  });

  it('saves nothing under a fallback target, which may stop matching once the details can be read', async () => {
    const { capture } = flow({}, { 1: { shellType: 'ssh', host: 'web' }, 2: { shellType: 'ssh', host: 'gone' } });
    for (const pane of [1, 2]) {
      await capture.onPrompt({ pane_id: pane, matched: true, matched_text: 'Password: ' });
      type(capture, pane, ['p', '\r']);
      await settle();
    }
    expect(capture.saveOffer).toMatchObject({ paneId: 1, host: 'web.example', port: 2222 });
  });

  it('shows no list when the user began typing before the prompts arrived, and none for another pane', async () => {
    let release: (v: string[]) => void = () => {};
    const { capture } = flow({ savedPrompts: () => new Promise((r) => (release = r)) }, { 1: { shellType: 'ssh', host: 'web' }, 2: { shellType: 'ssh', host: 'web' } });
    const shown = capture.onPrompt({ pane_id: 1, matched: true, matched_text: 'Password: ' });
    await settle();
    type(capture, 1, ['a']);
    release(['Password: ']);
    await shown;
    expect(capture.suggestion).toBeNull();
  });

  it('a key while the list shows hides it and starts the capture with that key; arrows leave it', async () => {
    const { capture, store } = flow();
    store.saved.set(WEB, [{ password: 'old', prompt: 'Password: ' }]);
    await capture.onPrompt({ pane_id: 1, matched: true, matched_text: 'Password: ' });
    capture.onInput(1, '\x1b[B');
    expect(capture.suggestion).not.toBeNull();
    type(capture, 1, ['n', 'e', 'w', '\r']);
    await settle();
    expect(capture.suggestion).toBeNull();
    expect(capture.saveOffer?.password).toBe('new');
  });

  it('with saving off, captures but neither suggests nor offers', async () => {
    const { capture, store, setSaving } = flow();
    store.saved.set(WEB, [{ password: 'old', prompt: 'Password: ' }]);
    setSaving(false);
    await capture.onPrompt({ pane_id: 1, matched: true, matched_text: 'Password: ' });
    expect(capture.isCapturing(1)).toBe(true);
    type(capture, 1, ['n', '\r']);
    await settle();
    expect(capture.suggestion).toBeNull();
    expect(capture.saveOffer).toBeNull();
  });

  it.each([
    ['a local shell', { shellType: 'bash', host: '' }, 'Password: '],
    ['a sudo prompt in a local shell', { shellType: 'bash', host: '' }, '[sudo] password for root: '],
    ["an ssh pane asking for a key's pass phrase", { shellType: 'ssh', host: 'web' }, "Enter passphrase for key '/home/me/.ssh/id_ed25519': "],
  ])('%s: captures, so nothing else records the secret, but neither suggests nor offers', async (_name, pane, prompt) => {
    const { capture, store } = flow({}, { 1: pane });
    store.saved.set(WEB, [{ password: 'old', prompt: 'Password: ' }]);
    store.saved.set('bash|me|0', [{ password: 'old', prompt: 'Password: ' }]);
    await capture.onPrompt({ pane_id: 1, matched: true, matched_text: prompt });
    expect(capture.isCapturing(1)).toBe(true);
    expect(capture.suggestion).toBeNull();
    type(capture, 1, [...'key secret', '\r']);
    await settle();
    expect(capture.saveOffer).toBeNull();
    expect(capture.isCapturing(1)).toBe(false);
    expect(store.saved.get(WEB)).toHaveLength(1);
    expect(store.lines.join('\n')).toContain('not a host password prompt; nothing offered');
  });

  it.each([
    ['the prompt is asked again', (c: PasswordCapture) => c.onPrompt({ pane_id: 1, matched: true, matched_text: 'Password: ' })],
    ['the program says it was refused', (c: PasswordCapture) => said(c, 1, 'Permission denied, please try again.\r\n')],
    ['the last attempt is turned down', (c: PasswordCapture) => said(c, 1, 'user@web: Permission denied (publickey,password).\r\n')],
  ])('an answer is not offered when %s', async (_name, after) => {
    const { capture, store } = flow();
    await capture.onPrompt({ pane_id: 1, matched: true, matched_text: "deploy@web's password: " });
    for (const k of [...'wrong', '\r']) capture.onInput(1, k);
    said(capture, 1, '\r\n'); // the echo of Enter
    await settle();
    expect(capture.saveOffer).toBeNull(); // held: nothing came after the answer yet
    await after(capture);
    await settle();
    await settle();
    expect(capture.saveOffer).toBeNull();
    expect(store.lines.join('\n')).not.toContain('open save password dialog');
    // The right password at the prompt asked again is offered once the program goes on.
    await capture.onPrompt({ pane_id: 1, matched: true, matched_text: "deploy@web's password: " });
    type(capture, 1, [...'right', '\r']);
    await settle();
    expect(capture.saveOffer).toMatchObject({ password: 'right' });
  });

  it('an offer waits while the program keeps writing, and a refusal in it withdraws the offer', async () => {
    const { capture } = flow();
    await capture.onPrompt({ pane_id: 1, matched: true, matched_text: 'Password: ' });
    for (const k of [...'pw', '\r']) capture.onInput(1, k);
    said(capture, 1, '\r\nchecking');
    await tick(); // the checks answered; the hold has begun
    said(capture, 1, '... sudo: 3 incorrect password attempts\r\n');
    await settle();
    expect(capture.saveOffer).toBeNull();
  });

  it('makes no offer while no keyring is available', async () => {
    const { capture, store } = flow({
      isDuplicate: async () => {
        throw 'no system keyring is available (Secret Service on the session bus)';
      },
    });
    await capture.onPrompt({ pane_id: 1, matched: true, matched_text: 'Password: ' });
    type(capture, 1, [...'pw', '\r']);
    await settle();
    expect(capture.saveOffer).toBeNull();
    expect(store.lines.join('\n')).toContain('duplicate check failed; save dialog skipped');
  });

  it('a save that fails keeps the offer open with the reason; a later save that works closes it', async () => {
    let failing = true;
    const { capture, store } = flow({
      save: async (t, password, prompt) => {
        if (failing) throw new Error('No keyring answers: the password was not stored');
        store.saved.set(keyOf(t), [{ password, prompt }]);
      },
    });
    await capture.onPrompt({ pane_id: 1, matched: true, matched_text: 'Password: ' });
    type(capture, 1, [...'pw', '\r']);
    await settle();
    await capture.confirmSave();
    expect(capture.saveOffer).toMatchObject({ password: 'pw' });
    expect(capture.saveError).toBe('No keyring answers: the password was not stored');
    expect(store.saved.get(WEB)).toBeUndefined();
    failing = false;
    await capture.confirmSave();
    expect(capture.saveOffer).toBeNull();
    expect(capture.saveError).toBeNull();
    expect(store.saved.get(WEB)).toEqual([{ password: 'pw', prompt: 'Password: ' }]);
    // Cancelling after a failure closes the offer and forgets the reason.
    failing = true;
    await capture.onPrompt({ pane_id: 1, matched: true, matched_text: 'Password: ' });
    type(capture, 1, [...'other', '\r']);
    await settle();
    await capture.confirmSave();
    expect(capture.saveError).not.toBeNull();
    capture.cancelSave();
    expect(capture.saveOffer).toBeNull();
    expect(capture.saveError).toBeNull();
  });
});

const key = (over: Partial<AgentKey>): AgentKey => ({
  display: '~/.ssh/id_ed25519',
  key_path: '/home/me/.ssh/id_ed25519',
  config_key_path: null,
  config_hosts: [],
  fingerprint: 'SHA256:AbCd',
  key_type: 'ssh-ed25519',
  is_added: false,
  is_known: true,
  ...over,
});

describe('agent dialog rules', () => {
  const keys = [key({}), key({ display: 'work', key_path: '/keys/Work', config_hosts: ['Prod-DB'], fingerprint: 'SHA256:xyz' }), key({ display: 'agent only', key_path: null })];
  it.each([
    ['', 3],
    ['  WORK ', 1],
    ['prod-db', 1],
    ['abcd', 0], // a fingerprint is searched only by a query that begins with "sha"
    ['sha256:abcd', 2], // both keys with that fingerprint
    ['/home/me', 1],
  ])('filter %j keeps %i', (q, n) => {
    expect(filterKeys(keys, q)).toHaveLength(n);
  });

  it('compares key paths exactly and keeps the other entries when switching', () => {
    const k = key({ key_path: '/keys/Work' });
    expect(inList(['/keys/work'], k)).toBe(false);
    expect(switched(['/keys/work', '/keys/Work', '/a'], '/keys/Work', false)).toEqual(['/keys/work', '/a']);
    expect(switched(['/keys/Work', '/a'], '/keys/Work', true)).toEqual(['/a', '/keys/Work']);
    expect(rowId(key({ key_path: null }))).toBe('SHA256:AbCd:~/.ssh/id_ed25519:');
  });
});
