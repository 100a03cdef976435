// The SSH agent dialog: which agent the built-in client uses and which keys it offers. With the
// system agent each key is added to or removed from it; with the built-in agent each key is switched
// ON (always loaded) or AUTO (loaded for hosts whose IdentityFile names it) in the settings.
import { Fragment, useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText, invoke } from '../bridge';
import { failureText } from '../common';
import { ConfirmDialog, DialogFrame, SelectBox, ToggleSwitch, usePageKeys } from '../controls';
import { setSettingsInForce, settingsInForce, useSettingsInForce, type AgentBackend, type AppSettings } from '../settings';
import { filterKeys, inList, rowId, switched, switchPath } from './agentKeys';
import type { AgentKey } from './commands';
import './sshAgentDialog.css';

interface Capability {
  terminal: string;
  available: boolean;
}

// The record is in force at once; a refused save shows in the dialog.
async function saveSettings(next: AppSettings): Promise<void> {
  setSettingsInForce(next);
  await invoke('save_settings', { settings: next });
}

export function SshAgentDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const settings = useSettingsInForce();
  const backend = settings.agent_backend ?? 'system';
  const [keys, setKeys] = useState<AgentKey[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  // The row being changed, and what the row says meanwhile: adding a key to the system agent takes a
  // while (and may wait for its pass phrase), and a switch that only went grey would say nothing.
  const [changing, setChanging] = useState<{ id: string; busyText: string | null } | null>(null);
  const [capabilities, setCapabilities] = useState<Capability[]>([]);
  const [pendingBackend, setPendingBackend] = useState<AgentBackend | null>(null);
  const [query, setQuery] = useState('');

  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      setKeys(await invoke('list_ssh_agent_keys'));
    } catch (e) {
      setError(errorText(e));
    }
    setLoading(false);
  }, []);

  useEffect(() => {
    invoke('connection_backend_capabilities')
      .then(setCapabilities)
      .catch((e: unknown) => setError(errorText(e)));
    void load();
  }, [load]);

  usePageKeys(pendingBackend === null, (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      onClose();
    }
  });

  const available = (b: AgentBackend) =>
    capabilities.some((c) => c.terminal === (b === 'system' ? 'system_open_ssh' : 'builtin') && c.available);

  const applyBackend = async (next: AgentBackend) => {
    setPendingBackend(null);
    setKeys([]);
    setError(null);
    try {
      await saveSettings({ ...settingsInForce(), agent_backend: next });
    } catch (e) {
      setError(errorText(e));
    }
    await load();
  };

  const chooseBackend = async (next: AgentBackend) => {
    if (next === backend) return;
    let active: boolean;
    try {
      active = await invoke('has_active_agent_connections');
    } catch (e) {
      setError(errorText(e));
      return;
    }
    if (active) setPendingBackend(next);
    else await applyBackend(next);
  };

  const toggleBuiltin = async (k: AgentKey, list: 'builtin_agent_enabled_identity_files' | 'builtin_agent_auto_identity_files', on: boolean) => {
    const path = switchPath(k);
    if (path === null) return;
    setChanging({ id: rowId(k), busyText: null });
    setError(null);
    const current = settingsInForce();
    try {
      await saveSettings({ ...current, [list]: switched(current[list] ?? [], path, on) });
    } catch (e) {
      setError(errorText(e));
    }
    setChanging(null);
  };

  const toggleSystem = async (k: AgentKey, on: boolean) => {
    const path = switchPath(k);
    if (path === null) return;
    setError(null);
    const id = rowId(k);
    setChanging({ id, busyText: t(on ? 'sshAgentDialog.adding' : 'sshAgentDialog.removing') });
    try {
      await invoke(on ? 'add_ssh_agent_key' : 'remove_ssh_agent_key', { keyPath: path });
      setKeys((list) => list.map((r) => (rowId(r) === id ? { ...r, is_added: on } : r)));
    } catch (e) {
      setError(errorText(e));
    }
    setChanging(null);
  };

  const shown = filterKeys(keys, query);
  const enabled = settings.builtin_agent_enabled_identity_files ?? [];
  const auto = settings.builtin_agent_auto_identity_files ?? [];
  return (
    <DialogFrame
      className="bq-agent-dialog"
      title={
        <div className="bq-agent-title">
          <span>{t('sshAgentDialog.title')}</span>
          <button type="button" className="bq-agent-close" aria-label={t('sshAgentDialog.close')} onClick={onClose}>
            ✕
          </button>
        </div>
      }
      buttons={null}
    >
      <div data-testid="ssh-agent-dialog">
        <h3 className="bq-settings-subheading">{t('sshAgentDialog.sectionTitle')}</h3>
        <label className="bq-agent-row">
          <span>{t('settings.terminal.agentBackend')}</span>
          <SelectBox
            value={backend}
            options={[
              { value: 'system', label: t('settings.terminal.agentBackendSystem'), disabled: !available('system') },
              { value: 'builtin', label: t('settings.terminal.agentBackendBuiltin'), disabled: !available('builtin') },
            ]}
            onChange={(e) => void chooseBackend(e.target.value as AgentBackend)}
            aria-label={t('settings.terminal.agentBackend')}
          />
        </label>
        {backend === 'builtin' && <p className="bq-settings-muted">{t('sshAgentDialog.builtinHelp')}</p>}
        <div className="bq-agent-row">
          <input
            type="search"
            className="bq-agent-filter"
            value={query}
            placeholder={t('sshAgentDialog.filterPlaceholder')}
            aria-label={t('sshAgentDialog.filterLabel')}
            onChange={(e) => setQuery(e.target.value)}
          />
          <button type="button" className="bordered" disabled={loading || changing !== null} onClick={() => void load()}>
            {t('sshAgentDialog.reloadButton')}
          </button>
        </div>
        {error && (
          <p className="bq-agent-error" role="alert">
            {failureText(error, t)}
          </p>
        )}
        {loading ? (
          <p className="bq-settings-muted">{t('sshAgentDialog.loading')}</p>
        ) : shown.length === 0 ? (
          <p className="bq-settings-muted">{t('sshAgentDialog.empty')}</p>
        ) : (
          <div className="bq-agent-table-scroll">
            <table className="bq-settings-table bq-agent-table">
              <thead>
                <tr>
                  <th>{t('sshAgentDialog.colRegistered')}</th>
                  <th>{t('sshAgentDialog.colKey')}</th>
                  <th>{t('sshAgentDialog.colHosts')}</th>
                  <th>{t('sshAgentDialog.colFingerprint')}</th>
                  <th>{t('sshAgentDialog.colType')}</th>
                </tr>
              </thead>
              <tbody>
                {shown.map((k) => {
                  const id = rowId(k);
                  const busy = changing?.id === id;
                  const locked = !k.is_known || k.key_path === null || loading || busy;
                  const autoOn = backend === 'builtin' && inList(auto, k);
                  const on = backend === 'builtin' ? inList(enabled, k) : k.is_added;
                  return (
                    <tr key={id} data-testid="agent-key-row" aria-busy={busy || undefined}>
                      <td className="bq-agent-switches">
                        <label>
                          <ToggleSwitch
                            checked={on}
                            disabled={locked || autoOn}
                            aria-label={`${t('sshAgentDialog.modeOn')} ${k.display}`}
                            onChange={(v) => void (backend === 'builtin' ? toggleBuiltin(k, 'builtin_agent_enabled_identity_files', v) : toggleSystem(k, v))}
                          />
                          {t('sshAgentDialog.modeOn')}
                        </label>
                        <label>
                          <ToggleSwitch
                            checked={autoOn}
                            disabled={locked || backend !== 'builtin'}
                            aria-label={`${t('sshAgentDialog.modeAuto')} ${k.display}`}
                            onChange={(v) => void toggleBuiltin(k, 'builtin_agent_auto_identity_files', v)}
                          />
                          {t('sshAgentDialog.modeAuto')}
                        </label>
                        {busy && changing?.busyText && (
                          <span className="bq-agent-busy" role="status" data-testid="agent-key-busy">
                            <span className="bq-agent-spinner" aria-hidden="true" />
                            {changing.busyText}
                          </span>
                        )}
                      </td>
                      <td>
                        <span className="bq-agent-word" data-testid="agent-key-path">
                          {k.display}
                        </span>
                      </td>
                      <td>
                        {k.config_hosts.length > 0
                          ? k.config_hosts.map((h, i) => (
                              <Fragment key={h}>
                                {i > 0 && ', '}
                                <span className="bq-agent-word">{h}</span>
                              </Fragment>
                            ))
                          : '-'}
                      </td>
                      <td className="bq-agent-fingerprint">{k.fingerprint}</td>
                      <td>
                        <span className="bq-agent-word" data-testid="agent-key-type">
                          {k.key_type ?? '-'}
                        </span>
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
        )}
      </div>
      <ConfirmDialog
        isOpen={pendingBackend !== null}
        title={t('sshAgentDialog.backendChangeTitle')}
        message={t('sshAgentDialog.backendChangeMessage')}
        confirmText={t('sshAgentDialog.backendChangeConfirm')}
        cancelText={t('common.cancel')}
        onConfirm={() => (pendingBackend ? applyBackend(pendingBackend) : undefined)}
        onCancel={() => setPendingBackend(null)}
      />
    </DialogFrame>
  );
}
