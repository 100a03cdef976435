// The two sections whose selects offer only the backends the capability list calls available; the
// value in force is shown even when its option is disabled.
import { useTranslation } from 'react-i18next';
import { FormRow, SelectBox, ToggleSwitch } from '../../controls';
import type { TerminalBackend } from '../appSettings';
import { terminalBackendEnabled, transferBackendEnabled, withValueInForce, type BackendCapability } from './logic';
import { NumberSpinner } from './NumberSpinner';
import { set, type SectionProps } from './sectionProps';

export interface BackendSectionProps extends SectionProps {
  capabilities: readonly BackendCapability[];
}

export function TerminalCommonSection({ settings, change, capabilities }: BackendSectionProps) {
  const { t } = useTranslation();
  const backends = [
    { value: 'system_open_ssh', label: t('settings.terminal.backendSystem') },
    { value: 'builtin', label: t('settings.terminal.backendBuiltin') },
  ].map((o) => ({ ...o, disabled: !terminalBackendEnabled(capabilities, o.value) }));
  return (
    <>
      <FormRow label={t('settings.terminal.backend')}>
        <SelectBox
          value={settings.terminal_backend}
          options={withValueInForce(backends, settings.terminal_backend)}
          onChange={(e) => change(set({ terminal_backend: e.target.value as TerminalBackend }))}
        />
      </FormRow>
      <FormRow label={t('settings.terminal.clipboard')}>
        <SelectBox
          value={settings.terminal_clipboard_mode}
          options={withValueInForce(
            [
              { value: 'auto', label: t('settings.terminal.clipboardAuto') },
              { value: 'shortcut', label: t('settings.terminal.clipboardShortcut') },
            ],
            settings.terminal_clipboard_mode,
          )}
          onChange={(e) => change(set({ terminal_clipboard_mode: e.target.value }))}
        />
      </FormRow>
      <FormRow label={t('settings.terminal.scrollback')}>
        <NumberSpinner value={settings.terminal_scrollback} min={0} max={1000000} onChange={(v) => change(set({ terminal_scrollback: v }))} />
      </FormRow>
      <FormRow label={t('settings.terminal.ptyBuffer')}>
        <NumberSpinner value={settings.pty_read_buffer_size} min={1} max={65536} onChange={(v) => change(set({ pty_read_buffer_size: v }))} />
      </FormRow>
      <FormRow label={t('settings.terminal.ignoreScrollbackClear')}>
        <ToggleSwitch checked={settings.ignore_scrollback_clear} onChange={(v) => change(set({ ignore_scrollback_clear: v }))} />
      </FormRow>
    </>
  );
}

export function FileTransferSection({ settings, change, capabilities }: BackendSectionProps) {
  const { t } = useTranslation();
  const backends = (['scp', 'sftp', 'builtin'] as const).map((value) => ({
    value,
    label: t(`settings.fileTransfer.${value}`),
    disabled: !transferBackendEnabled(capabilities, value),
  }));
  return (
    <>
      <FormRow label={t('settings.fileTransfer.maxParallel')}>
        <NumberSpinner value={settings.transfer_max_parallel} min={1} max={8} onChange={(v) => change(set({ transfer_max_parallel: v }))} />
      </FormRow>
      <FormRow label={t('settings.fileTransfer.backend')}>
        <SelectBox value={settings.file_transfer_backend} options={withValueInForce(backends, settings.file_transfer_backend)} onChange={(e) => change(set({ file_transfer_backend: e.target.value }))} />
      </FormRow>
    </>
  );
}
