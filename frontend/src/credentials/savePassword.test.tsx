// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { i18n, initI18n } from '../i18n';
import { PasswordCapture, type CaptureDeps } from './passwordCapture';
import { SavePasswordOffer } from './SavePasswordDialog';

beforeAll(() => {
  initI18n('en');
});
afterEach(async () => {
  cleanup();
  await act(() => i18n.changeLanguage('en'));
});

const JAPANESE = /[\u3000-\u30ff\u3400-\u9fff\uff00-\uffef]/;

// A capture whose store refuses until `working` is set, as a session without a keyring does.
function capture() {
  const state = { working: false, saved: [] as string[] };
  const deps: CaptureDeps = {
    paneInfo: () => ({ shellType: 'ssh', host: 'web' }),
    passwordSaving: () => true,
    hostDetails: async () => ({ host: 'web.example', user: 'deploy', port: 2222 }),
    osUser: async () => 'me',
    savedPrompts: async () => [],
    isDuplicate: async () => false,
    save: async (_t, password) => {
      if (!state.working) throw 'No keyring answers: the password was not stored';
      state.saved.push(password);
    },
    inject: async () => null,
    log: () => {},
  };
  return { capture: new PasswordCapture(deps, 0), state };
}

async function offer(c: PasswordCapture) {
  await act(async () => {
    await c.onPrompt({ pane_id: 1, matched: true, matched_text: 'Password: ' });
    for (const k of [...'pw', '\r']) c.onInput(1, k);
    c.onOutput(1, new TextEncoder().encode('\r\nWelcome\r\n'));
    await new Promise((r) => setTimeout(r, 0));
    await new Promise((r) => setTimeout(r, 0));
  });
}

describe.each([
  ['en', 'Save Password', 'Save the password for web.example / deploy / port 2222?', 'Save', 'Cancel',
   'The password was not saved: No keyring answers: the password was not stored'],
  ['ja', 'パスワードを保存', 'web.example / deploy / ポート 2222 のパスワードを保存しますか？', '保存', 'キャンセル',
   'パスワードを保存できませんでした: No keyring answers: the password was not stored'],
])('the save-password offer in %s', (lang, title, question, save, cancel, failure) => {
  it('asks in the interface language; a failed save keeps the dialog open and says why', async () => {
    await act(() => i18n.changeLanguage(lang));
    const { capture: c, state } = capture();
    render(<SavePasswordOffer capture={c} />);
    expect(screen.queryByRole('dialog')).toBeNull();
    await offer(c);
    const dialog = screen.getByRole('dialog', { name: title });
    expect(dialog.textContent).toContain(question);
    if (lang === 'en') expect(dialog.textContent).not.toMatch(JAPANESE);
    expect(within(dialog).queryByRole('alert')).toBeNull();

    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: save })));
    const kept = screen.getByRole('dialog', { name: title });
    expect(within(kept).getByRole('alert').textContent).toBe(failure);
    expect(state.saved).toEqual([]);

    // Once a keyring answers, Save stores it and the dialog goes.
    state.working = true;
    await act(async () => fireEvent.click(within(kept).getByRole('button', { name: save })));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(state.saved).toEqual(['pw']);

    // Cancel after a failure closes it too, and the reason goes with it.
    state.working = false;
    await offer(c);
    await act(async () => fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: save })));
    expect(screen.getByRole('alert')).toBeTruthy();
    await act(async () => fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: cancel })));
    expect(screen.queryByRole('dialog')).toBeNull();
    await offer(c);
    expect(within(screen.getByRole('dialog')).queryByRole('alert')).toBeNull();
  });
});
