// The settings in force for the whole page. The start-up sequence sets them from load_settings; every
// change the user makes (the settings dialog, the terms dialog's language) goes through
// changeSettings, which makes the record the settings in force at once and sends it whole to
// save_settings. A rejected save is logged and kept as the last save failure, which the settings
// dialog shows until a later save succeeds: the record stays in force in the page, but the user
// learns that it was not stored.
import { useSyncExternalStore } from 'react';
import { errorText, invoke } from '../bridge';
import { defaultSettings, type AppSettings } from './appSettings';

let current: AppSettings = defaultSettings();
let saveFailure: string | null = null;
const listeners = new Set<() => void>();

function changed(): void {
  for (const fn of [...listeners]) fn();
}

function subscribe(fn: () => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

export function settingsInForce(): AppSettings {
  return current;
}

export function setSettingsInForce(next: AppSettings): void {
  if (next === current) return;
  current = next;
  changed();
}

export function useSettingsInForce(): AppSettings {
  return useSyncExternalStore(subscribe, settingsInForce, settingsInForce);
}

// Why the last save of a change failed; null once one succeeds.
export function settingsSaveFailure(): string | null {
  return saveFailure;
}

export function useSettingsSaveFailure(): string | null {
  return useSyncExternalStore(subscribe, settingsSaveFailure, settingsSaveFailure);
}

function setSaveFailure(text: string | null): void {
  if (text === saveFailure) return;
  saveFailure = text;
  changed();
}

export function changeSettings(next: AppSettings): void {
  setSettingsInForce(next);
  invoke('save_settings', { settings: next }).then(
    () => setSaveFailure(null),
    (e: unknown) => {
      console.error('[App] save_settings error:', errorText(e));
      setSaveFailure(errorText(e));
    },
  );
}
