// The dialogs the session panel opens: the host and folder dialogs, the delete confirmations, the
// first load's duplicate-alias notice and a failed delete or duplicate.
import type { RefObject } from 'react';
import { failureText } from '../common';
import { useTranslation } from '../i18n';
import { lazyPart } from '../controls';
import { ConfirmDialog } from './dialogParts';
import { editedHostLine, hostLineWords } from './hostBlock';
import type { PanelState, SessionPanelStore } from './panelStore';
import { sessionStore, type SessionTree } from './store';
import { folderPath, separatorOf } from './tree';

// The editors are fetched when first opened.
const HostDialog = lazyPart(() => import('./HostDialog').then((m) => m.HostDialog));
const FolderDialog = lazyPart(() => import('./FolderDialog').then((m) => m.FolderDialog));

export interface PanelDialogsProps {
  store: SessionPanelStore;
  state: PanelState;
  tree: SessionTree;
  // After a delete the focus goes back to the tree's focusable row.
  treeRef: RefObject<HTMLDivElement | null>;
}

export function PanelDialogs({ store, state, tree, treeRef }: PanelDialogsProps) {
  const { t } = useTranslation();
  const { hostDialog, folderDialog, confirm, failure } = state;
  // A delete takes only the alias off its Host line; the other words of that line, the panel's
  // linked aliases and the patterns it never shows, stay with the block's settings.
  const staying =
    confirm?.kind === 'deleteHost' ? hostLineWords(editedHostLine(confirm.host.rawBlock) ?? '').filter((w) => w !== confirm.host.name) : [];

  const confirmDelete = async () => {
    const deleting = confirm?.kind === 'deleteHost' || confirm?.step === 2;
    await store.confirmDelete();
    if (deleting) treeRef.current?.querySelector<HTMLElement>('[role="treeitem"][tabindex="0"]')?.focus();
  };

  return (
    <>
      {hostDialog && (
        <HostDialog
          target={hostDialog}
          items={tree.items}
          candidates={tree.candidates}
          rootFile={tree.rootFile}
          selectFolder={state.selectForHost}
          covered={folderDialog !== null}
          onAddFolder={(file) => store.addFolderForHost(file)}
          onSaved={() => store.closeHostDialog(true)}
          onClose={() => store.closeHostDialog(false)}
        />
      )}
      {folderDialog && (
        <FolderDialog
          target={folderDialog.target}
          items={tree.items}
          rootFile={tree.rootFile}
          separator={separatorOf(tree.platform)}
          onCancel={() => store.cancelFolderDialog()}
          onSaved={(file) => store.folderSaved(file)}
        />
      )}
      <ConfirmDialog
        isOpen={confirm !== null}
        isDangerous
        title={t(confirm?.kind === 'deleteHost' ? 'sessionPanel.deleteHost' : 'sessionPanel.deleteFolder')}
        message={
          confirm?.kind === 'deleteHost'
            ? staying.length > 0
              ? t('sessionPanel.sshHostDialog.deleteAliasConfirmMessage', { name: confirm.host.name, others: staying.join('", "') })
              : t('sessionPanel.sshHostDialog.deleteConfirmMessage', { name: confirm.host.name })
            : confirm?.step === 1
              ? t('sessionPanel.sshFolderDialog.deleteConfirmMessage', { name: [...folderPath(tree.items, confirm.folder), confirm.folder].map((f) => f.name).join(' / ') })
              : t('sessionPanel.sshFolderDialog.deleteConfirmMessageAll')
        }
        confirmText={t('common.delete')}
        onConfirm={confirmDelete}
        onCancel={() => store.cancelConfirm()}
      />
      <ConfirmDialog
        isOpen={tree.duplicates.length > 0 && !hostDialog && !confirm}
        title={t('sessionPanel.sshHostDialog.duplicateAliasesTitle')}
        message={t('sessionPanel.sshHostDialog.duplicateAliasesMessage', { aliases: tree.duplicates.join(', ') })}
        showCancel={false}
        onConfirm={() => sessionStore.dismissDuplicates()}
        onCancel={() => sessionStore.dismissDuplicates()}
      />
      <ConfirmDialog
        isOpen={failure !== null && !hostDialog && !confirm}
        title={t('common.error')}
        message={<span data-testid="session-failure">{failure ? t(`sessionPanel.${failure.key}`, { reason: failureText(failure.reason, t) }) : ''}</span>}
        confirmText={t('common.ok')}
        showCancel={false}
        onConfirm={() => store.dismissFailure()}
        onCancel={() => store.dismissFailure()}
      />
    </>
  );
}
