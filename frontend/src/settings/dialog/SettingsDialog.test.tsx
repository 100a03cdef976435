// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, setBridge } from '../../bridge';
import { i18n, initI18n } from '../../i18n';
import { defaultSettings, type AppSettings } from '../appSettings';
import { changeSettings, endSettingsTyping, setSettingsInForce, settingsInForce, TYPING_PAUSE_MS, useSettingsInForce, useSettingsSaveFailure } from '../settingsInForce';
import type { BackendCapability } from './logic';
import { SettingsDialog, type SectionId } from './SettingsDialog';
import { SECTION_TITLES } from './testSections';

let bridge: FakeBridge;
let saved: AppSettings[];
let onClose: ReturnType<typeof vi.fn<() => void>>;

beforeAll(() => {
  initI18n('en');
});
beforeEach(() => {
  bridge = new FakeBridge();
  setBridge(bridge);
  saved = [];
  onClose = vi.fn<() => void>();
  void i18n.changeLanguage('en');
});
afterEach(() => {
  cleanup();
  setBridge(null);
  vi.restoreAllMocks();
});

// The dialog as the shell drives it: each change becomes the record in force.
function Harness({ initial }: { initial: AppSettings }) {
  const [s, setS] = useState(initial);
  return (
    <SettingsDialog
      settings={s}
      onChange={(next) => {
        saved.push(next);
        setS(next);
      }}
      onClose={onClose}
    />
  );
}

function open(initial: Partial<AppSettings> = {}) {
  render(<Harness initial={{ ...defaultSettings(), ...initial }} />);
  return screen.getByTestId('settings-dialog');
}

function show(section: SectionId | string) {
  const button = document.querySelector(`.bq-settings-nav [data-section="${section}"]`) as HTMLButtonElement;
  fireEvent.click(button);
}

const last = () => saved[saved.length - 1];


describe('SettingsDialog', () => {
  it('shows every section under its title in both languages, starting with General', async () => {
    for (const lang of ['en', 'ja'] as const) {
      await act(() => i18n.changeLanguage(lang));
      const dialog = open();
      expect(within(dialog).getByRole('heading', { level: 2 }).textContent).toBe(lang === 'en' ? 'General' : '全体');
      for (const [id, en, ja] of SECTION_TITLES) {
        show(id);
        expect(within(dialog).getByRole('heading', { level: 2 }).textContent).toBe(lang === 'en' ? en : ja);
      }
      cleanup();
    }
  });

  it('closes on Escape before the focused control sees it, and on its close button', () => {
    open();
    const field = document.createElement('input');
    document.body.appendChild(field);
    const seen: string[] = [];
    field.addEventListener('keydown', (e) => seen.push(e.key));
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(seen).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('sends the whole record with the one key changed', () => {
    open();
    fireEvent.click(screen.getByLabelText('Confirm before closing pane'));
    expect(last()).toEqual({ ...defaultSettings(), confirm_on_close_pane: false });
  });

  it('clamps a typed number at the keystroke and ignores an emptied field', () => {
    open();
    show('appearance-common');
    const size = screen.getByLabelText('Font Size') as HTMLInputElement;
    fireEvent.change(size, { target: { value: '1' } });
    expect(last().ui_font_size).toBe(10);
    fireEvent.change(size, { target: { value: '100' } });
    expect(last().ui_font_size).toBe(24);
    const count = saved.length;
    fireEvent.change(size, { target: { value: '' } });
    fireEvent.change(size, { target: { value: 'x' } });
    expect(saved).toHaveLength(count);
    expect(size.value).toBe('');
    fireEvent.blur(size);
    expect(size.value).toBe('24');
    fireEvent.click(screen.getAllByRole('button', { name: 'Increase' })[0]);
    expect(last().ui_font_size).toBe(24);
    fireEvent.click(screen.getByRole('button', { name: 'Decrease' }));
    expect(last().ui_font_size).toBe(23);
  });

  it('gives two quick new rules increasing ids and edits rules by position', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_000);
    open({ replace_rules: [{ id: 0, from: 'a', use_regex: false, to: 'b', enabled: true }] });
    show('terminal-replace');
    const add = screen.getByRole('button', { name: '＋ Add' });
    // Both clicks land before the page draws the first new rule.
    act(() => {
      add.click();
      add.click();
    });
    expect(last().replace_rules.map((r) => r.id)).toEqual([0, 1_001, 1_002]);
    expect(last().replace_rules[1]).toEqual({ id: 1_001, from: '', use_regex: false, to: '', enabled: true });

    const fromFields = screen.getAllByLabelText('From') as HTMLInputElement[];
    fireEvent.change(fromFields[0], { target: { value: 'x' } });
    expect(last().replace_rules[0]).toEqual({ id: 0, from: 'x', use_regex: false, to: 'b', enabled: true });

    // A disabled rule keeps only its Enabled box usable.
    fireEvent.click(screen.getAllByLabelText('Enabled')[0]);
    expect(last().replace_rules[0].enabled).toBe(false);
    expect((screen.getAllByLabelText('From')[0] as HTMLInputElement).disabled).toBe(true);
    expect((screen.getAllByLabelText('Enabled')[0] as HTMLInputElement).disabled).toBe(false);

    fireEvent.click(screen.getAllByRole('button', { name: 'Remove rule' })[1]);
    expect(last().replace_rules.map((r) => r.id)).toEqual([0, 1_002]);
  });

  it('marks a regular-expression rule the output would skip, and only while it is one', async () => {
    const asked: string[] = [];
    bridge.handle('check_replace_pattern', ({ pattern }) => {
      asked.push(pattern);
      return pattern.includes('[') && !pattern.includes(']') ? `missing ]: ${pattern}` : null;
    });
    open({
      replace_rules: [
        { id: 1, from: 'a[', use_regex: true, to: 'x', enabled: true },
        { id: 2, from: '(\\d+)ms', use_regex: true, to: '$1', enabled: true },
        { id: 3, from: 'b[', use_regex: false, to: 'y', enabled: true },
      ],
    });
    show('terminal-replace');
    const from = () => screen.getAllByLabelText('From') as HTMLInputElement[];
    await waitFor(() => expect(screen.getByRole('alert').textContent).toContain('missing ]: a['));
    expect(from().map((f) => f.getAttribute('aria-invalid'))).toEqual(['true', 'false', 'false']);
    expect(asked).not.toContain('b[');

    // Mended, the mark goes; made literal, a broken pattern is no pattern at all.
    fireEvent.change(from()[0], { target: { value: 'a[0-9]' } });
    await waitFor(() => expect(asked).toContain('a[0-9]'));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    fireEvent.change(from()[1], { target: { value: 'c[' } });
    await waitFor(() => expect(from()[1].getAttribute('aria-invalid')).toBe('true'));
    fireEvent.click(screen.getAllByLabelText('Regex')[1]);
    await waitFor(() => expect(from()[1].getAttribute('aria-invalid')).toBe('false'));
    expect(last().replace_rules[1]).toEqual({ id: 2, from: 'c[', use_regex: false, to: '$1', enabled: true });
  });

  it('disables every backend without a capability list but shows the value in force', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    open({ terminal_backend: 'builtin' });
    await waitFor(() => expect(error).toHaveBeenCalledWith('[SettingsPanel] failed to load backend capabilities:', 'not available yet: connection_backend_capabilities'));
    show('terminal-common');
    const select = screen.getByLabelText('Terminal backend') as HTMLSelectElement;
    expect(select.value).toBe('builtin');
    expect([...select.options].map((o) => o.disabled)).toEqual([true, true]);
    show('file-transfer');
    expect([...(screen.getByLabelText('File transfer backend') as HTMLSelectElement).options].map((o) => o.disabled)).toEqual([true, true, true]);
  });

  it('enables the backends the capability list calls available', async () => {
    const cap = (terminal: string, file_transfer: string, available: boolean): BackendCapability => ({
      terminal, file_transfer, available, supports_proxy_jump: true, supports_agent_forwarding: true, supports_port_forwarding: true,
    });
    bridge.handle('connection_backend_capabilities', () => [cap('system_open_ssh', 'scp', true), cap('system_open_ssh', 'system_sftp', true), cap('builtin', 'builtin', false)]);
    open();
    show('file-transfer');
    const select = screen.getByLabelText('File transfer backend') as HTMLSelectElement;
    await waitFor(() => expect([...select.options].map((o) => o.disabled)).toEqual([false, false, true]));
    fireEvent.change(select, { target: { value: 'scp' } });
    expect(last().file_transfer_backend).toBe('scp');
    expect(bridge.callsOf('connection_backend_capabilities')).toHaveLength(1);
  });

  it('switches the interface language before sending the record', () => {
    open();
    fireEvent.change(screen.getByLabelText('Language'), { target: { value: 'ja' } });
    expect(i18n.language).toBe('ja');
    expect(localStorage.getItem('lang')).toBe('ja');
    expect(last().language).toBe('ja');
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('全体');
  });

  it('writes a chosen theme and re-derives the id of edited colours', () => {
    open();
    show('appearance-terminal');
    fireEvent.change(screen.getByLabelText('Terminal Theme'), { target: { value: 'nord' } });
    expect(last()).toMatchObject({ terminal_theme: 'nord', theme_color_terminal_bg: '#2e3440', theme_color_terminal_fg: '#eceff4', theme_color_terminal_hit: '#eceff4' });
    show('appearance-common');
    const select = screen.getByLabelText('App Theme') as HTMLSelectElement;
    expect(select.value).toBe('default');
    fireEvent.click(screen.getByLabelText(/^Text Color/));
    const popover = screen.getByTestId('color-popover');
    fireEvent.click(within(popover).getByRole('button', { name: '#e74c3c' }));
    expect(last()).toMatchObject({ theme_color_text: '#e74c3c', app_theme: 'custom' });
    expect(select.value).toBe('custom');
    expect(select.options[0].textContent).toBe('Custom');
    // The picker stays open after a pick and closes on a press outside the field.
    expect(screen.getByTestId('color-popover')).toBeTruthy();
    fireEvent.mouseDown(screen.getByRole('heading', { level: 2 }));
    expect(screen.queryByTestId('color-popover')).toBeNull();
  });
});

describe('FontPicker in the dialog', () => {
  it('loads the fonts once, filters them and stores only a chosen name', async () => {
    bridge.handle('get_system_fonts', () => ['DejaVu Sans', 'DejaVu Sans Mono', 'Noto Sans CJK JP']);
    open({ ui_font_family: 'DejaVu Sans' });
    show('appearance-common');
    const field = screen.getByLabelText('Font Family') as HTMLInputElement;
    fireEvent.focus(field);
    const list = await screen.findByTestId('font-list');
    await waitFor(() => expect(within(list).getAllByRole('option').map((o) => o.textContent)).toEqual(['DejaVu Sans', 'DejaVu Sans Mono']));
    expect(within(list).getByRole('option', { selected: true }).textContent).toBe('DejaVu Sans');

    fireEvent.change(field, { target: { value: 'cjk' } });
    expect(within(list).getAllByRole('option').map((o) => o.textContent)).toEqual(['Noto Sans CJK JP']);
    const count = saved.length;
    fireEvent.change(field, { target: { value: 'nothing like it' } });
    expect(within(list).queryAllByRole('option')).toEqual([]);
    expect(list.textContent).toBe('nothing like it');
    expect(saved).toHaveLength(count);

    // A press elsewhere puts the stored text back.
    fireEvent.mouseDown(screen.getByRole('heading', { level: 2 }));
    expect(screen.queryByTestId('font-list')).toBeNull();
    expect(field.value).toBe('DejaVu Sans');

    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: 'mono' } });
    fireEvent.mouseDown(within(screen.getByTestId('font-list')).getByRole('option', { name: 'DejaVu Sans Mono' }));
    expect(last().ui_font_family).toBe('DejaVu Sans Mono');
    expect(field.value).toBe('DejaVu Sans Mono');
    expect(screen.queryByTestId('font-list')).toBeNull();
    expect(bridge.callsOf('get_system_fonts')).toHaveLength(1);
  });

  it('a failed font list says why, and opening the list again retries', async () => {
    let refuse = true;
    bridge.handle('get_system_fonts', () => (refuse ? Promise.reject('fc-list failed') : ['DejaVu Sans', 'Noto Sans CJK JP']));
    open({ ui_font_family: 'DejaVu Sans' });
    show('appearance-common');
    const field = screen.getByLabelText('Font Family') as HTMLInputElement;
    fireEvent.focus(field);
    const list = await screen.findByTestId('font-list');
    expect((await within(list).findByRole('alert')).textContent).toBe('The font list could not be loaded: fc-list failed. Open the list again to retry.');
    fireEvent.mouseDown(screen.getByRole('heading', { level: 2 }));
    refuse = false;
    fireEvent.focus(field);
    const again = await screen.findByTestId('font-list');
    await waitFor(() => expect(within(again).getAllByRole('option').map((o) => o.textContent)).toEqual(['DejaVu Sans']));
    expect(within(again).queryByRole('alert')).toBeNull();
    expect(bridge.callsOf('get_system_fonts')).toHaveLength(2);
  });

  it('shows only the stored font list when nothing matches it, and that row cannot be chosen', async () => {
    bridge.handle('get_system_fonts', () => ['Some Other Family']);
    open();
    show('appearance-terminal');
    const field = screen.getByLabelText('Font Family') as HTMLInputElement;
    fireEvent.focus(field);
    const list = await screen.findByTestId('font-list');
    await waitFor(() => expect(list.textContent).toBe(defaultSettings().font_family));
    fireEvent.mouseDown(list.firstElementChild!);
    expect(saved).toHaveLength(0);
  });
});

describe('LLM section', () => {
  it('shows a failed reload under the chat model and keeps the list', async () => {
    bridge.handle('list_llm_models', () => Promise.reject('connection refused'));
    open({ llm_model: 'a', llm_autocomplete_model: 'a' });
    show('llm-input');
    const chat = screen.getByLabelText('Chat model') as HTMLSelectElement;
    expect([...chat.options].map((o) => o.value)).toEqual(['a']);
    fireEvent.click(screen.getByRole('button', { name: 'Reload model list' }));
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', 'Could not load the model list: connection refused');
    expect(bridge.callsOf('list_llm_models')).toEqual([{ input: { base_url: 'http://127.0.0.1:1234/v1', api_key: '' } }]);
  });

  it.each([
    ['ja', 'command list_llm_models not found', 'モデル一覧を取得できませんでした: この機能はこのバージョンでは使えません。'],
    ['ja', 'not available yet: list_llm_models', 'モデル一覧を取得できませんでした: この機能はこのバージョンでは使えません。'],
    ['en', 'command list_llm_models not found', 'Could not load the model list: This function is not available in this version.'],
    ['ja', 'HTTP 401 Unauthorized', 'モデル一覧を取得できませんでした: HTTP 401 Unauthorized'],
  ])('in %s shows the failed model refresh "%s" in the interface language', async (lang, failure, shown) => {
    await act(() => i18n.changeLanguage(lang));
    bridge.handle('list_llm_models', () => Promise.reject(failure));
    open();
    show('llm-input');
    fireEvent.click(screen.getByRole('button', { name: lang === 'ja' ? 'モデル一覧を再読み込み' : 'Reload model list' }));
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', shown);
  });

  it('takes the first loaded name when no chat model is chosen', async () => {
    bridge.handle('list_llm_models', () => ['m1', 'm2']);
    open({ llm_api_key: 'k' });
    show('llm-input');
    const chat = screen.getByLabelText('Chat model') as HTMLSelectElement;
    expect(chat.options[0].textContent).toBe('Auto-select first model');
    fireEvent.click(screen.getByRole('button', { name: 'Reload model list' }));
    await waitFor(() => expect(last().llm_model).toBe('m1'));
    expect([...chat.options].map((o) => o.value)).toEqual(['m1', 'm2']);
    const auto = screen.getByLabelText('Autocomplete model') as HTMLSelectElement;
    expect([...auto.options].map((o) => o.textContent)).toEqual(['Not selected (disabled)', 'm1', 'm2']);
  });
});

describe('Backend labels', () => {
  it.each([
    ['en', 'Builtin SSH', 'Builtin SFTP'],
    ['ja', 'Builtin SSH', 'Builtin SFTP'],
  ])('in %s call the built-in clients by their names alone: they are built', async (lang, ssh, sftp) => {
    await act(() => i18n.changeLanguage(lang));
    const dialog = open();
    const options = () => [...dialog.querySelectorAll('.bq-settings-content option')].map((o) => o.textContent ?? '');
    show('terminal-common');
    expect(options()).toContain(ssh);
    show('file-transfer');
    expect(options()).toContain(sftp);
    for (const section of ['terminal-common', 'file-transfer']) {
      show(section);
      expect(options().filter((o) => /coming soon|準備中|soon/i.test(o))).toEqual([]);
    }
  });
});

describe('Passwords section', () => {
  it('shows the empty message for an empty list, under the section title only', async () => {
    bridge.handle('get_password_entries', () => []);
    open();
    show('terminal-passwords');
    expect(await screen.findByText('No saved passwords')).toBeTruthy();
    const content = document.querySelector('.bq-settings-content') as HTMLElement;
    expect(within(content).queryByText('Passwords')).toBeNull();
    expect(within(content).getByLabelText('Enable password saving')).toBeTruthy();
  });

  it.each([
    ['en', 'The saved passwords could not be read: no system keyring is available', 'Try again'],
    ['ja', '保存済みパスワードを読み込めませんでした: no system keyring is available', '再試行'],
  ] as const)('a listing the keyring refused says why in %s, never "none", and a retry lists them', async (lang, said, retry) => {
    await act(() => i18n.changeLanguage(lang));
    let refuse = true;
    bridge.handle('get_password_entries', () => (refuse ? Promise.reject('no system keyring is available') : [{ host: 'web', user: 'ann', port: 22, count: 1 }]));
    open();
    show('terminal-passwords');
    expect((await screen.findByRole('alert')).textContent).toContain(said);
    expect(screen.queryByText(/No saved passwords|保存済みパスワードはありません/)).toBeNull();
    refuse = false;
    fireEvent.click(screen.getByRole('button', { name: retry }));
    expect(await screen.findByText('web')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(bridge.callsOf('get_password_entries')).toHaveLength(2);
  });

  it('a failed delete keeps the confirmation open with the reason and the row; confirming again retries', async () => {
    let refuse = true;
    bridge
      .handle('get_password_entries', () => [{ host: 'web', user: 'ann', port: 22, count: 2 }])
      .handle('delete_password_entry', () => (refuse ? Promise.reject('the keyring is locked') : null));
    open();
    show('terminal-passwords');
    fireEvent.click(await screen.findByRole('button', { name: 'Delete' }));
    const confirm = screen.getByRole('dialog', { name: 'Delete Passwords' });
    fireEvent.click(within(confirm).getByRole('button', { name: 'Delete' }));
    expect((await within(confirm).findByRole('alert')).textContent).toBe('The passwords could not be deleted: the keyring is locked');
    expect(screen.getByRole('dialog', { name: 'Delete Passwords' })).toBe(confirm);
    expect(screen.getByText('web')).toBeTruthy();
    refuse = false;
    fireEvent.click(within(confirm).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Delete Passwords' })).toBeNull());
    expect(screen.queryByText('web')).toBeNull();
    expect(bridge.callsOf('delete_password_entry')).toHaveLength(2);
  });

  it('deletes every row of a target after a dangerous confirmation', async () => {
    bridge
      .handle('get_password_entries', () => [
        { host: 'web', user: 'ann', port: 22, count: 2 },
        { host: 'local', user: 'ann', port: 0, count: 1 },
      ])
      .handle('delete_password_entry', () => null);
    open();
    show('terminal-passwords');
    await screen.findByText('web');
    expect(screen.getByText('-')).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: 'Delete' })[1]);
    const confirm = screen.getByRole('dialog', { name: 'Delete Passwords' });
    expect(confirm.textContent).toContain('local / ann / ポート - Delete all passwords for this entry?');
    // Escape belongs to the confirmation while it is open.
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.queryByRole('dialog', { name: 'Delete Passwords' })).toBeNull();
    fireEvent.click(screen.getAllByRole('button', { name: 'Delete' })[1]);
    fireEvent.click(within(screen.getByRole('dialog', { name: 'Delete Passwords' })).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(screen.queryByText('local')).toBeNull());
    expect(bridge.callsOf('delete_password_entry')).toEqual([{ input: { host: 'local', user: 'ann', port: 0 } }]);
    expect(screen.getByText('web')).toBeTruthy();
  });
});

describe('About section', () => {
  it('shows the application record and both licence lists', async () => {
    bridge.handle('get_app_info', () => ({ authors: 'The authors', name: 'Brisquel', version: '1.2.1' }));
    const fetched: string[] = [];
    vi.stubGlobal('fetch', async (path: string) => {
      fetched.push(path);
      const body = path.endsWith('frontend.json')
        ? [{ name: '@xterm/xterm', installedVersion: '6.0.0', licenseType: 'MIT', author: 'n/a' }]
        : [{ name: 'zlib', version: '1.2.13', license: 'Zlib' }];
      return new Response(JSON.stringify(body), { status: 200 });
    });
    open();
    show('about');
    expect(await screen.findByText('1.2.1')).toBeTruthy();
    expect(screen.getByTestId('about-name').textContent).toBe('Brisquel');
    const text = screen.getByLabelText('Open Source Licenses:') as HTMLTextAreaElement;
    await waitFor(() => expect(text.value).toContain('@xterm/xterm v6.0.0\nLicense: MIT\n\n'));
    expect(text.value).toContain('zlib v1.2.13\nLicense: Zlib\n');
    expect(text.readOnly).toBe(true);
    expect(fetched.sort()).toEqual(['/licenses/frontend.json', '/licenses/native.json']);
    vi.unstubAllGlobals();
  });

  it('leaves the licence text empty when a list cannot be fetched', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.stubGlobal('fetch', async () => new Response('missing', { status: 404 }));
    open();
    show('about');
    await waitFor(() => expect(error).toHaveBeenCalledWith('Failed to load licenses:', expect.stringContaining('HTTP 404')));
    expect(error).toHaveBeenCalledWith('Failed to get app info:', 'not available yet: get_app_info');
    expect((screen.getByLabelText('Open Source Licenses:') as HTMLTextAreaElement).value).toBe('');
    vi.unstubAllGlobals();
  });
});

describe('a change that cannot be stored', () => {
  // The dialog as the workspace shows it: on the settings in force, every change saved at once.
  function Live() {
    const settings = useSettingsInForce();
    const saveFailure = useSettingsSaveFailure();
    return <SettingsDialog settings={settings} saveFailure={saveFailure} onChange={changeSettings} onClose={onClose} />;
  }

  it.each([
    ['en', 'Failed to write settings: Read-only file system (os error 30)', 'This change could not be stored and is lost when the program ends: Failed to write settings: Read-only file system (os error 30)'],
    ['ja', 'not available yet: save_settings', 'この変更は保存できませんでした。プログラムを終了すると失われます: この機能はこのバージョンでは使えません。'],
  ] as const)('is said in %s until a later change is stored', async (lang, reason, shown) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let fail = true;
    bridge.handle('save_settings', () => {
      if (fail) throw reason;
      return null;
    });
    setSettingsInForce(defaultSettings());
    await act(() => i18n.changeLanguage(lang));
    render(<Live />);
    const box = screen.getByLabelText(lang === 'en' ? 'Confirm before closing pane' : 'ペイン閉じ時に確認する');
    fireEvent.click(box);
    expect((await screen.findByTestId('settings-save-failed')).textContent).toBe(shown);
    // The change stays in force in the page.
    expect((box as HTMLInputElement).checked).toBe(false);
    fail = false;
    fireEvent.click(box);
    await waitFor(() => expect(screen.queryByTestId('settings-save-failed')).toBeNull());
    expect(bridge.callsOf('save_settings')).toHaveLength(2);
  });
});

describe('typing into a text field', () => {
  // The dialog as the workspace shows it, with a switch to close it.
  function Live() {
    const settings = useSettingsInForce();
    const [shown, setShown] = useState(true);
    return (
      <>
        <button type="button" onClick={() => setShown(false)}>
          hide
        </button>
        {shown && <SettingsDialog settings={settings} onChange={changeSettings} onTypingEnd={endSettingsTyping} onClose={onClose} />}
      </>
    );
  }

  const savedUrls = () => bridge.callsOf('save_settings').map((a) => (a as { settings: AppSettings }).settings.llm_base_url);

  // Types `text` one character at a time into the focused Base URL field, as a keyboard would.
  function typeUrl(text: string): HTMLInputElement {
    const field = screen.getByLabelText('OpenAI-compatible Base URL') as HTMLInputElement;
    field.focus();
    for (const ch of text) fireEvent.change(field, { target: { value: field.value + ch } });
    return field;
  }

  beforeEach(() => {
    vi.useFakeTimers();
    bridge.handle('save_settings', () => null).handle('connection_backend_capabilities', () => []);
    setSettingsInForce({ ...defaultSettings(), llm_base_url: '' });
    render(<Live />);
    show('llm-input');
  });
  afterEach(() => {
    endSettingsTyping();
    vi.useRealTimers();
  });

  it('puts every keystroke in force at once and saves once the typing pauses', () => {
    typeUrl('http://h');
    expect(settingsInForce().llm_base_url).toBe('http://h');
    expect(savedUrls()).toEqual([]);
    act(() => vi.advanceTimersByTime(TYPING_PAUSE_MS - 1));
    typeUrl('/v1');  // a keystroke before the pause ends starts it again
    act(() => vi.advanceTimersByTime(TYPING_PAUSE_MS - 1));
    expect(savedUrls()).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    expect(savedUrls()).toEqual(['http://h/v1']);
    act(() => vi.advanceTimersByTime(10 * TYPING_PAUSE_MS));
    expect(savedUrls()).toHaveLength(1);
  });

  it.each([
    ['the field loses the focus', () => fireEvent.blur(screen.getByLabelText('OpenAI-compatible Base URL'))],
    ['the dialog closes', () => fireEvent.click(screen.getByRole('button', { name: 'hide' }))],
  ])('saves what was typed at once when %s, and only once', (_, act_) => {
    typeUrl('abc');
    expect(savedUrls()).toEqual([]);
    act_();
    expect(savedUrls()).toEqual(['abc']);
    act(() => vi.advanceTimersByTime(10 * TYPING_PAUSE_MS));
    expect(savedUrls()).toEqual(['abc']);
  });

  it('saves a change made without typing at once, and what was typed before it with it', () => {
    const increase = screen.getAllByRole('button', { name: 'Increase' })[0];
    fireEvent.click(increase);
    expect(bridge.callsOf('save_settings')).toHaveLength(1);
    typeUrl('xyz');
    fireEvent.click(increase);  // jsdom does not move the focus on a click: the field still has it
    act(() => vi.advanceTimersByTime(10 * TYPING_PAUSE_MS));
    expect(savedUrls()).toEqual(['', 'xyz']);
  });
});
