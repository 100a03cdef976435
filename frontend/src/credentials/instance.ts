// The page's one password capture, fed by the prompt events and every terminal input.
import { setPasswordCaptureCheck } from '../assistant';
import { invoke, listen } from '../bridge';
import { settingsInForce } from '../settings';
import { workspace } from '../workspace';
import { PasswordCapture } from './passwordCapture';
import './commands';

let osUser: Promise<string> | null = null;

export const passwordCapture = new PasswordCapture({
  paneInfo: (id) => workspace.state.panes.get(id),
  passwordSaving: () => settingsInForce().enable_password_saving !== false,
  hostDetails: (alias) => invoke('get_ssh_host_details', { input: { alias } }),
  osUser: () => {
    osUser ??= invoke('get_os_username').catch(() => 'unknown');
    return osUser;
  },
  savedPrompts: (target) => invoke('get_saved_password_prompts', { input: target }),
  isDuplicate: (target, password, prompt) => invoke('is_password_duplicate', { input: { ...target, password, prompt } }),
  save: (target, password, prompt) => invoke('save_password', { input: { ...target, password, prompt } }),
  // Keys typed while the backend types the password wait for it: an Enter would overtake it.
  inject: (paneId, target, index) =>
    workspace.terminals.input.holdUntil(paneId, invoke('inject_saved_password', { input: { pane_id: paneId, ...target, index } })),
  log: (line) => {
    console.debug(line);
    invoke('log_message', { msg: line }).catch(() => {});
  },
});

export function attachPasswordCapture(): void {
  setPasswordCaptureCheck((id) => passwordCapture.isCapturing(id));
  listen('password-prompt', (e) => void passwordCapture.onPrompt(e));
  workspace.terminals.hooks.input.on((id, data) => passwordCapture.onInput(id, data));
  workspace.terminals.hooks.output.on((id, data) => passwordCapture.onOutput(id, data));
  workspace.cell.subscribe(() => {
    const s = passwordCapture.suggestion ?? passwordCapture.saveOffer;
    if (s && !workspace.state.panes.has(s.paneId)) passwordCapture.forget(s.paneId);
  });
}
