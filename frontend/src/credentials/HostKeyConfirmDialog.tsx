import { useTranslation } from 'react-i18next';
import { invoke } from '../bridge';
import { ConfirmDialog } from '../shell';
import type { BuiltinHostKeyPrompt } from './commands';
import { promptOwnerLines } from './promptOwner';
import { ignoreRefusal, type PromptDialogProps } from './promptQueue';

// Asks whether to trust a server's host key, naming the alias and pane it is for (several aliases may
// share an address) and the jump host whose key it is. A host already known by keys of other types
// says which (the server offered none of them), so the question does not read as a first connection.
// Cancel is the default: Enter never trusts a key, since the keystroke may have been meant for a
// terminal; trusting takes a click, or Space on the focused trust button.
export function HostKeyConfirmDialog({
  prompt,
  onAnswered,
  paneName,
}: PromptDialogProps<BuiltinHostKeyPrompt> & { paneName: (paneId: number) => string }) {
  const { t } = useTranslation();
  const answer = (p: BuiltinHostKeyPrompt, accepted: boolean) => {
    onAnswered(p);
    return invoke('respond_builtin_host_key', { response: { request_id: p.request_id, accepted } });
  };
  const info = prompt?.info;
  const otherKeys = info?.other_known_keys ?? [];
  return (
    <ConfirmDialog
      key={prompt?.request_id ?? 'none'}
      isOpen={prompt !== null}
      title={t('builtinSsh.hostKeyTitle')}
      message={
        prompt &&
        info && (
          <>
            <div className="bq-host-key">
              {promptOwnerLines(prompt, paneName(prompt.pane_id), t).map((line) => (
                <div key={line} className="bq-host-key-owner">
                  {line}
                </div>
              ))}
              <div>{`${info.host}:${info.port}`}</div>
              <div>{info.algorithm}</div>
              <div>
                <strong>{info.fingerprint}</strong>
              </div>
            </div>
            {otherKeys.length > 0 && (
              <div className="bq-host-key-other" role="alert">
                <p>{t('builtinSsh.otherKeyTypeKnown')}</p>
                {otherKeys.map((k) => (
                  <div key={`${k.file}:${k.line}`}>{t('builtinSsh.knownHostKey', { ...k })}</div>
                ))}
              </div>
            )}
          </>
        )
      }
      confirmText={t('builtinSsh.trustHostKey')}
      cancelText={t('common.cancel')}
      isDangerous={info?.status === 'changed' || otherKeys.length > 0}
      defaultButton="cancel"
      onConfirm={() => (prompt ? answer(prompt, true).catch(ignoreRefusal) : undefined)}
      onCancel={() => {
        if (prompt) void answer(prompt, false).catch(ignoreRefusal);
      }}
    />
  );
}
