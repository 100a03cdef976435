import { useTranslation } from 'react-i18next';
import { invoke } from '../bridge';
import { InputDialog } from '../shell';
import type { BuiltinAuthPrompt } from './commands';
import { ignoreRefusal, type PromptDialogProps } from './promptQueue';

// Asks for a password, a key pass phrase or a keyboard-interactive answer (a key added to the agent
// names no host, only the key). A fresh dialog per
// question (keyed by its id), so the field starts empty and focused every time; the typed text goes
// only into the answer, and the dialog that held it is gone once the question leaves the queue.
export function BuiltinAuthPromptDialog({ prompt, onAnswered }: PromptDialogProps<BuiltinAuthPrompt>) {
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
      label={prompt ? (prompt.host ? `${prompt.user}@${prompt.host}:${prompt.port}\n${prompt.message}` : prompt.message) : ''}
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
