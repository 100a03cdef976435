// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge, setBridge } from '../bridge';
import { initI18n } from '../i18n';
import { defaultSettings, setSettingsInForce, settingsInForce, type AppSettings } from '../settings';
import type { AgentKey } from './commands';
import { SshAgentDialog } from './SshAgentDialog';

let bridge: FakeBridge;
let active: boolean;

const key = (name: string, over: Partial<AgentKey> = {}): AgentKey => ({
  display: `~/.ssh/${name}`,
  key_path: `/home/me/.ssh/${name}`,
  config_key_path: null,
  config_hosts: [],
  fingerprint: `SHA256:${name}`,
  key_type: 'ssh-ed25519',
  is_added: false,
  is_known: true,
  ...over,
});

beforeAll(() => {
  initI18n('en');
});
beforeEach(() => {
  active = false;
  setSettingsInForce({ ...defaultSettings(), agent_backend: 'system' });
  bridge = new FakeBridge()
    .handle('connection_backend_capabilities', () => [
      { terminal: 'system_open_ssh', file_transfer: 'scp', available: true, supports_proxy_jump: true, supports_agent_forwarding: true, supports_port_forwarding: true },
      { terminal: 'builtin', file_transfer: 'builtin', available: true, supports_proxy_jump: true, supports_agent_forwarding: true, supports_port_forwarding: true },
    ])
    .handle('list_ssh_agent_keys', () => [key('id_ed25519'), key('agent-only', { key_path: null, display: 'agent only', is_known: false, is_added: true })])
    .handle('has_active_agent_connections', () => active)
    .handle('save_settings', () => null)
    .handle('add_ssh_agent_key', () => null)
    .handle('log_message', () => null);
  setBridge(bridge);
});
afterEach(() => {
  cleanup();
  setBridge(null);
});

const rows = () => screen.findAllByTestId('agent-key-row');
const savedSettings = () => bridge.callsOf('save_settings').map((a) => (a as { settings: AppSettings }).settings);

describe('SshAgentDialog', () => {
  it('asks before switching the backend while a connection uses an agent; cancel changes nothing', async () => {
    active = true;
    render(<SshAgentDialog onClose={() => {}} />);
    await rows();
    fireEvent.change(screen.getByLabelText('Agent backend'), { target: { value: 'builtin' } });
    const ask = await screen.findByRole('dialog', { name: 'Switch SSH Agent backend?' });
    fireEvent.click(within(ask).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Switch SSH Agent backend?' })).toBeNull());
    expect(savedSettings()).toEqual([]);

    fireEvent.change(screen.getByLabelText('Agent backend'), { target: { value: 'builtin' } });
    fireEvent.click(within(await screen.findByRole('dialog', { name: 'Switch SSH Agent backend?' })).getByRole('button', { name: 'Switch' }));
    await waitFor(() => expect(savedSettings().map((s) => s.agent_backend)).toEqual(['builtin']));
    await waitFor(() => expect(bridge.callsOf('list_ssh_agent_keys')).toHaveLength(2));
    expect(await screen.findByText(/Builtin Agent loads enabled IdentityFile keys/)).toBeTruthy();
  });

  it('switches at once without such a connection', async () => {
    render(<SshAgentDialog onClose={() => {}} />);
    await rows();
    fireEvent.change(screen.getByLabelText('Agent backend'), { target: { value: 'builtin' } });
    await waitFor(() => expect(savedSettings().map((s) => s.agent_backend)).toEqual(['builtin']));
    expect(screen.queryByRole('dialog', { name: 'Switch SSH Agent backend?' })).toBeNull();
  });

  it('with the system agent, ON adds the file; a key without a file cannot be switched', async () => {
    render(<SshAgentDialog onClose={() => {}} />);
    const [file, agentOnly] = await rows();
    expect(within(agentOnly!).getByRole('switch', { name: 'ON agent only' })).toHaveProperty('disabled', true);
    expect(within(file!).getByRole('switch', { name: 'AUTO ~/.ssh/id_ed25519' })).toHaveProperty('disabled', true);
    fireEvent.click(within(file!).getByRole('switch', { name: 'ON ~/.ssh/id_ed25519' }));
    await waitFor(() => expect(within(file!).getByRole('switch', { name: 'ON ~/.ssh/id_ed25519' })).toHaveProperty('checked', true));
    expect(bridge.callsOf('add_ssh_agent_key')).toEqual([{ keyPath: '/home/me/.ssh/id_ed25519' }]);
  });

  // Adding takes a while (a pass phrase may be asked meanwhile): the row says so until the agent answers.
  it('says on the row that a key is being added, until the agent has answered', async () => {
    let release = () => {};
    bridge.handle('add_ssh_agent_key', () => new Promise<null>((resolve) => (release = () => resolve(null))));
    render(<SshAgentDialog onClose={() => {}} />);
    const [file] = await rows();
    fireEvent.click(within(file!).getByRole('switch', { name: 'ON ~/.ssh/id_ed25519' }));
    expect(within(file!).getByRole('status').textContent).toBe('Adding to the agent…');
    expect(file!.getAttribute('aria-busy')).toBe('true');
    expect(within(file!).getByRole('switch', { name: 'ON ~/.ssh/id_ed25519' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Reload' })).toHaveProperty('disabled', true);
    await act(async () => release());
    await waitFor(() => expect(within(file!).queryByRole('status')).toBeNull());
    expect(file!.getAttribute('aria-busy')).toBeNull();
    expect(within(file!).getByRole('switch', { name: 'ON ~/.ssh/id_ed25519' })).toHaveProperty('checked', true);
  });

  it('with the built-in agent, AUTO on an ON key keeps it enabled and locks ON', async () => {
    setSettingsInForce({ ...defaultSettings(), agent_backend: 'builtin', builtin_agent_enabled_identity_files: ['/home/me/.ssh/id_ed25519'] });
    render(<SshAgentDialog onClose={() => {}} />);
    const [file] = await rows();
    const on = within(file!).getByRole('switch', { name: 'ON ~/.ssh/id_ed25519' });
    expect(on).toHaveProperty('checked', true);
    await act(async () => {
      fireEvent.click(within(file!).getByRole('switch', { name: 'AUTO ~/.ssh/id_ed25519' }));
    });
    await waitFor(() => expect(settingsInForce().builtin_agent_auto_identity_files).toEqual(['/home/me/.ssh/id_ed25519']));
    expect(settingsInForce().builtin_agent_enabled_identity_files).toEqual(['/home/me/.ssh/id_ed25519']);
    expect(on).toHaveProperty('checked', true);
    expect(on).toHaveProperty('disabled', true);
  });

  it.each([
    // The agent's own explanation as it is; this program's own sentence in the interface language.
    ['Failed to connect to ssh-agent: Connection refused', 'Failed to connect to ssh-agent: Connection refused'],
    ['not available yet: list_ssh_agent_keys', 'This function is not available in this version.'],
  ])('shows a failed key list (%s) as the user reads it', async (reason, shown) => {
    bridge.handle('list_ssh_agent_keys', () => Promise.reject(reason));
    render(<SshAgentDialog onClose={() => {}} />);
    expect((await screen.findByRole('alert')).textContent).toBe(shown);
  });
});
