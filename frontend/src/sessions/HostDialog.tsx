// Adds or edits one host: a folder selector, the Form and Raw tabs, the key tools, the split of
// linked aliases, and the key-move dialog when an edited host goes to another folder. The state and
// flows live in a HostEditor; this file draws them.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from '../i18n';
import { DialogFrame, usePageKeysIn } from './dialogParts';
import { ErrorText, FolderOptions } from './dialogBits';
import { rememberFocus, useReturnFocus } from './dialogFocus';
import { HostDialogSide } from './HostDialogSide';
import { HostEditor, type HostDialogTarget } from './hostEditor';
import { hostLineAliases } from './hostBlock';
import { HostFormFields } from './HostFormFields';
import { isHost, type JumpCandidate, type TreeItem } from './tree';

export { RAW_CHECK_MS, type HostDialogTarget } from './hostEditor';

export interface HostDialogProps {
  target: HostDialogTarget;
  items: readonly TreeItem[];
  candidates: readonly JumpCandidate[];
  // ~/.ssh/config as the tree names it: the file of the remote root.
  rootFile: string | null;
  // A folder the folder dialog just made, to select here.
  selectFolder?: string | null;
  onAddFolder: (parentFile: string | null) => void;
  // True while the folder dialog opened from here lies over this one: its keys are not ours.
  covered?: boolean;
  onSaved: () => void;
  onClose: () => void;
}

export function HostDialog({ target, items, candidates, rootFile, selectFolder, onAddFolder, covered = false, onSaved, onClose }: HostDialogProps) {
  const { t } = useTranslation();
  const k = 'sessionPanel.sshHostDialog';
  useReturnFocus();
  const [editor] = useState(() => new HostEditor(target));
  const s = useSyncExternalStore(editor.subscribe, editor.get);
  const { edited, hostLine } = editor;
  // Where the focus goes back to when a confirmation over this dialog closes.
  const refocus = useRef<() => void>(() => {});

  useEffect(() => {
    if (selectFolder !== undefined && selectFolder !== null) editor.setFolderFile(selectFolder);
  }, [editor, selectFolder]);
  useEffect(() => editor.followTree(items), [editor, items]);
  useEffect(() => () => editor.dispose(), [editor]);

  // Every alias of the tree, less those of the edited block's Host line.
  const taken = useMemo(() => {
    const own = new Set(hostLine ? hostLineAliases(hostLine) : []);
    return new Set(items.filter(isHost).map((h) => h.name).filter((a) => !own.has(a)));
  }, [items, hostLine]);
  const linked = edited?.linkedAliases && edited.linkedAliases.length > 0 ? edited.linkedAliases : null;

  const requestClose = () => {
    const focusBefore = rememberFocus();
    if (editor.requestClose()) onClose();
    else refocus.current = focusBefore;
  };
  const save = async () => {
    if (await editor.save(taken)) onSaved();
  };
  const split = async () => {
    if (await editor.split()) onSaved();
  };
  const showPublicKey = (path: string) => {
    refocus.current = rememberFocus();
    editor.showPublicKey(path);
  };

  const nestedOpen = covered || s.confirmDiscard || s.keyGen || s.keyMove !== null || s.publicKey !== null;
  usePageKeysIn(!nestedOpen, (e) => {
    if (e.key !== 'Escape') return;
    // An open suggestion list under the focus closes first.
    if (e.target instanceof HTMLElement && e.target.getAttribute('aria-expanded') === 'true') return;
    e.preventDefault();
    e.stopPropagation();
    requestClose();
  });

  const rawBlocked = s.tab === 'raw' && s.rawError !== null;
  return (
    <>
      <DialogFrame
        className="bq-session-dialog bq-host-dialog"
        title={
          <span className="bq-session-title-row">
            {t(edited ? `${k}.titleEdit` : `${k}.titleAdd`)}
            <button type="button" className="bq-icon-button" aria-label={t('sessionPanel.cancel')} onClick={requestClose}>
              ✕
            </button>
          </span>
        }
        buttons={
          <>
            {linked && (
              <button type="button" className="bordered" onClick={() => void split()}>
                {t(`${k}.splitAliases`)}
              </button>
            )}
            <button type="button" className="bordered" onClick={requestClose}>
              {t('sessionPanel.cancel')}
            </button>
            <button type="button" className="bordered btnDefault" disabled={s.busy || rawBlocked} onClick={() => void save()}>
              {t('sessionPanel.save')}
            </button>
          </>
        }
      >
        <div className="bq-session-folder-row">
          <label className="bq-session-field">
            <span>{t(`${k}.labelFolder`)}</span>
            <select value={s.folderFile ?? ''} onChange={(e) => editor.setFolderFile(e.target.value === '' ? null : e.target.value)}>
              <FolderOptions items={items} />
            </select>
          </label>
          <button type="button" className="bq-icon-button" aria-label={t('sessionPanel.addFolder')} title={t('sessionPanel.addFolder')} onClick={() => onAddFolder(s.folderFile)}>
            +
          </button>
        </div>
        {linked && (
          <div className="bq-session-note" data-testid="linked-aliases">
            {t(`${k}.linkedWith`)} {linked.join(', ')}
          </div>
        )}
        <div role="tablist" className="bq-session-tabs">
          {(['form', 'raw'] as const).map((id) => (
            <button key={id} type="button" role="tab" aria-selected={s.tab === id} className={s.tab === id ? 'active' : undefined} onClick={() => editor.switchTab(id)}>
              {t(id === 'form' ? `${k}.tabForm` : `${k}.tabRaw`)}
            </button>
          ))}
        </div>
        <div role="tabpanel" className="bq-session-tabpanel">
          {s.tab === 'form' ? (
            <HostFormFields
              form={s.form}
              errors={s.errors}
              onChange={(f) => editor.setForm(f)}
              aliasLocked={linked ? t(`${k}.linkedAliasCannotRename`) : null}
              candidates={candidates}
              editedAlias={edited?.name ?? null}
              selectedFile={s.folderFile ?? rootFile}
              onShowPublicKey={showPublicKey}
              onPickKey={(row) => editor.pickKey(row)}
              onGenerateKey={() => editor.setKeyGen(true)}
            />
          ) : (
            <>
              <textarea
                className="bq-session-raw"
                aria-label={t(`${k}.tabRaw`)}
                autoFocus
                spellCheck={false}
                rows={14}
                value={s.raw}
                onChange={(e) => editor.changeRaw(e.target.value)}
              />
              <ErrorText text={s.rawError === null ? null : t(`${k}.${s.rawError}`)} />
            </>
          )}
        </div>
        <ErrorText text={s.saveError} testId="host-dialog-error" />
      </DialogFrame>
      <HostDialogSide editor={editor} state={s} onClose={onClose} onSaved={onSaved} refocus={() => refocus.current()} />
    </>
  );
}
