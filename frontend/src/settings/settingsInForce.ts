// The settings in force for the whole page. The start-up sequence sets them from load_settings; every
// change the user makes (the settings dialog, the terms dialog's language) goes through
// changeSettings, which makes the record the settings in force at once and sends it whole to
// save_settings. A rejected save is only logged: the record stays in force in the page.
import { useSyncExternalStore } from 'react';
import { errorText, invoke } from '../bridge';
import { defaultSettings, type AppSettings } from './appSettings';

let current: AppSettings = defaultSettings();
const listeners = new Set<() => void>();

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
  for (const fn of [...listeners]) fn();
}

export function useSettingsInForce(): AppSettings {
  return useSyncExternalStore(subscribe, settingsInForce, settingsInForce);
}

export function changeSettings(next: AppSettings): void {
  setSettingsInForce(next);
  invoke('save_settings', { settings: next }).catch((e: unknown) => console.error('[App] save_settings error:', errorText(e)));
}
