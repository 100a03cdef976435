// The settings in force for the whole page. The start-up sequence sets them from load_settings; every
// change the user makes (the settings dialog, the terms dialog's language) goes through
// changeSettings, which makes the record the settings in force at once and sends it whole to
// save_settings. A change typed into a text field is sent once the typing pauses (or the field loses
// the focus): every save rewrites the settings file, and one per keystroke only queues writes. A
// rejected save is logged and kept as the last save failure, which the settings dialog shows until a
// later save succeeds: the record stays in force in the page, but the user learns that it was not
// stored.
import { useSyncExternalStore } from 'react';
import { errorText, invoke } from '../bridge';
import { StateCell } from '../common';
import { defaultSettings, type AppSettings } from './appSettings';

const current = new StateCell<AppSettings>(defaultSettings());
// Why the last save of a change failed; null once one succeeds.
const saveFailure = new StateCell<string | null>(null);

export function settingsInForce(): AppSettings {
  return current.get();
}

export function setSettingsInForce(next: AppSettings): void {
  current.replace(next);
}

export function useSettingsInForce(): AppSettings {
  return useSyncExternalStore(current.subscribe, current.get, current.get);
}

export function useSettingsSaveFailure(): string | null {
  return useSyncExternalStore(saveFailure.subscribe, saveFailure.get, saveFailure.get);
}

function setSaveFailure(text: string | null): void {
  saveFailure.replace(text);
}

// How long typing must rest before what was typed is saved.
export const TYPING_PAUSE_MS = 500;
let typedSave: ReturnType<typeof setTimeout> | null = null;

function save(next: AppSettings): void {
  invoke('save_settings', { settings: next }).then(
    () => setSaveFailure(null),
    (e: unknown) => {
      console.error('[App] save_settings error:', errorText(e));
      setSaveFailure(errorText(e));
    },
  );
}

function cancelTypedSave(): boolean {
  if (typedSave === null) return false;
  clearTimeout(typedSave);
  typedSave = null;
  return true;
}

// `typing`: the change is a keystroke in a text field; it is in force at once, saved after a pause.
export function changeSettings(next: AppSettings, typing = false): void {
  setSettingsInForce(next);
  cancelTypedSave();
  if (!typing) {
    save(next);
    return;
  }
  typedSave = setTimeout(() => {
    typedSave = null;
    save(current.get());
  }, TYPING_PAUSE_MS);
}

// The typing has ended (the field lost the focus, the dialog closed, the window is closing): a typed
// change that still waits for its pause is saved now.
export function endSettingsTyping(): void {
  if (cancelTypedSave()) save(current.get());
}
