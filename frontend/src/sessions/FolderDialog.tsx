// Adds a folder under a parent, or renames a folder and moves it under another parent.
import { useRef, useState } from 'react';
import { invoke } from '../bridge';
import { useTranslation } from '../i18n';
import { DialogFrame, usePageKeysIn } from './dialogParts';
import { ErrorText, FolderOptions, useCommandRun } from './dialogBits';
import { useReturnFocus } from './dialogFocus';
import { folderDisplayPath, newFolderFile } from './paths';
import { descendantIds, REMOTE_ROOT, type FolderItem, type TreeItem } from './tree';

export type FolderDialogMode = { mode: 'add'; parent: FolderItem } | { mode: 'rename'; folder: FolderItem };

export interface FolderDialogProps {
  target: FolderDialogMode;
  items: readonly TreeItem[];
  rootFile: string | null;
  separator: string;
  onSaved: (newFolderFile: string | null) => void;
  onCancel: () => void;
}

// A folder's place as "a / b", or the remote root's text.
function placeText(file: string | null, remote: string): string {
  return folderDisplayPath(file) ?? remote;
}

export function FolderDialog({ target, items, rootFile, separator, onSaved, onCancel }: FolderDialogProps) {
  const { t } = useTranslation();
  useReturnFocus();
  const renaming = target.mode === 'rename' ? target.folder : null;
  const [name, setName] = useState(renaming?.name ?? '');
  const [parentFile, setParentFile] = useState<string | null>(renaming ? renaming.parentSourceFile : target.mode === 'add' && target.parent.id !== REMOTE_ROOT ? target.parent.sourceFile : null);
  const { busy, error, run } = useCommandRun();
  const composing = useRef(false);
  const remote = t('sessionPanel.remote');

  const save = async () => {
    if (name.trim() === '') return;
    await run(async () => {
      if (renaming) {
        await invoke('rename_session_folder', {
          input: { folder_source_file: renaming.sourceFile, parent_source_file: parentFile, original_parent_source_file: renaming.parentSourceFile, new_name: name },
        });
        onSaved(null);
      } else {
        await invoke('add_session_folder', { input: { parent_source_file: parentFile, folder_name: name } });
        onSaved(newFolderFile(parentFile, name.trim(), rootFile, separator));
      }
    });
  };

  // Enter saves and Escape cancels wherever the focus is in the dialog, except while an input
  // method is composing or a button has the focus (Enter presses it).
  usePageKeysIn(true, (e) => {
    if (e.key !== 'Enter' && e.key !== 'Escape') return;
    if (composing.current || e.isComposing || (e.key === 'Enter' && e.target instanceof HTMLButtonElement)) return;
    e.preventDefault();
    e.stopPropagation();
    if (e.key === 'Enter') void save();
    else onCancel();
  });

  const parentText = placeText(parentFile, remote);
  return (
    <DialogFrame
      title={t(renaming ? 'sessionPanel.sshFolderDialog.titleRename' : 'sessionPanel.sshFolderDialog.titleAdd')}
      className="bq-session-dialog"
      buttons={
        <>
          <button type="button" className="bordered" onClick={onCancel}>
            {t('sessionPanel.cancel')}
          </button>
          <button type="button" className="bordered btnDefault" disabled={busy || name.trim() === ''} onClick={() => void save()}>
            {t('sessionPanel.save')}
          </button>
        </>
      }
    >
      <div className="bq-session-fields">
        {renaming ? (
          <label className="bq-session-field">
            <span>{t('sessionPanel.sshFolderDialog.labelParentPath')}</span>
            <select value={parentFile ?? ''} onChange={(e) => setParentFile(e.target.value === '' ? null : e.target.value)}>
              <FolderOptions items={items} skip={descendantIds(items, renaming.id)} />
            </select>
          </label>
        ) : (
          <div className="bq-session-field">
            <span>{t('sessionPanel.sshFolderDialog.labelParentPath')}</span>
            <span data-testid="folder-parent-path">{parentText}</span>
          </div>
        )}
        <label className="bq-session-field">
          <span>{t('sessionPanel.sshFolderDialog.labelName')}</span>
          <input
            autoFocus
            value={name}
            spellCheck={false}
            onChange={(e) => setName(e.target.value)}
            onCompositionStart={() => (composing.current = true)}
            onCompositionEnd={() => (composing.current = false)}
          />
        </label>
        <div className="bq-session-field">
          <span>{t('sessionPanel.sshFolderDialog.labelFullPath')}</span>
          <span>{`${parentText} / ${name.trim()}`}</span>
        </div>
      </div>
      <ErrorText text={error} />
    </DialogFrame>
  );
}
