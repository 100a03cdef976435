// The one-line request dialog of Ctrl+/: asks about the pane it was opened for.
import { useEffect, useSyncExternalStore } from 'react';
import { useTranslation } from '../i18n';
import { InputDialog } from '../controls';
import { workspace } from '../workspace';
import { conversation } from './instance';
import { paneContextOf } from './paneSource';

export function LlmInputDialog({ paneId, onClose }: { paneId: number; onClose: () => void }) {
  const { t } = useTranslation();
  const state = useSyncExternalStore(conversation.subscribe, conversation.get);
  const labels = { filer: t('aiPanel.contextFiler'), terminal: t('aiPanel.contextTerminal') };
  const info = workspace.state.panes.get(paneId);
  const enabled = workspace.settings?.enable_llm_input ?? false;
  const hasContext = paneContextOf(workspace, paneId, labels) !== null;
  const allowed = enabled && !state.inFlight && hasContext;

  useEffect(() => {
    console.log(
      `[LLM input] handler called pane=${paneId} view=${workspace.terminals.views.has(paneId)} filerContext=${workspace.filerContexts.has(paneId)} type=${info?.type ?? 'Terminal'} enable_llm_input=${enabled} inFlight=${state.inFlight}`,
    );
    if (!allowed) onClose();
    // Checked once, when the dialog is asked for.
  }, []);

  if (!allowed) return null;
  const confirm = (text: string) => {
    onClose();
    const ctx = paneContextOf(workspace, paneId, labels);
    if (!ctx) return;
    const newest = conversation.newest();
    if (newest) ctx.conversation = conversation.continuation(newest);
    void conversation.send(paneId, text, ctx);
  };
  return (
    <InputDialog
      isOpen
      title={t('llmInputDialog.title')}
      label={t('llmInputDialog.label')}
      placeholder={t('llmInputDialog.placeholder')}
      onConfirm={confirm}
      onCancel={onClose}
    />
  );
}
