import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';
import { invoke } from '../bridge';
import { InputDialog } from '../shell';
import type { BuiltinAuthPrompt } from './commands';
import { promptOwnerLines } from './promptOwner';
import { ignoreRefusal, type PromptDialogProps } from './promptQueue';

// The alias and pane it asks for (and the jump host on the way), then the login and the server's
// question. A key added to the agent names no host, only the key.
export function authPromptLabel(p: BuiltinAuthPrompt, paneName: string, t: TFunction): string {
  if (!p.host) return p.message;
  return [...promptOwnerLines(p, paneName, t), `${p.user}@${p.host}:${p.port}`, p.message].join('\n');
}

// Asks for a password, a key pass phrase or a keyboard-interactive answer (a key added to the agent
// names no host, only the key). A fresh dialog per
// question (keyed by its id), so the field starts empty and focused every time; the typed text goes
// only into the answer, and the dialog that held it is gone once the question leaves the queue.
export function BuiltinAuthPromptDialog({
  prompt,
  onAnswered,
  paneName,
}: PromptDialogProps<BuiltinAuthPrompt> & { paneName: (paneId: number) => string }) {
  const { t } = useTranslation();
  const answer = (p: BuiltinAuthPrompt, secret: string | null) => {
    onAnswered(p);
    return invoke('respond_builtin_auth', { response: { request_id: p.request_id, secret, save: false } });
  };
  return (
    <InputDialog
      key={prompt?.request_id ?? 'none'}
      isOpen={prompt !== null}
      title={t('builtinSsh.authTitle')}
      label={prompt ? authPromptLabel(prompt, paneName(prompt.pane_id), t) : ''}
      inputType="password"
      confirmText={t('builtinSsh.authenticate')}
      cancelText={t('common.cancel')}
      onConfirm={(secret) => (prompt ? answer(prompt, secret).catch(ignoreRefusal) : undefined)}
      onCancel={() => {
        if (prompt) void answer(prompt, null).catch(ignoreRefusal);
      }}
    />
  );
}
