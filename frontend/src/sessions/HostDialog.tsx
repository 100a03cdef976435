// Adds or edits one host: a folder selector, the Form and Raw tabs, the key tools, the split of
// linked aliases, and the key-move dialog when an edited host goes to another folder.
import { useEffect, useMemo, useRef, useState } from 'react';
import { errorText, invoke } from '../bridge';
import { failureText } from '../common';
import { useTranslation } from '../i18n';
import type { MovableKeyFile } from './commands';
import { ConfirmDialog, DialogFrame, usePageKeysIn } from './dialogParts';
import { ErrorText, FolderOptions } from './dialogBits';
import { rememberFocus, useReturnFocus } from './dialogFocus';
import { buildBlock, editedHostLine, hostLineAliases, emptyForm, hasIdentityFile, hasRawHostLine, readBlock, validateForm, validateRaw, type FormErrors, type HostForm } from './hostBlock';
import { HostFormFields } from './HostFormFields';
import { KeyGenerationDialog } from './KeyGenerationDialog';
import { KeyMoveDialog, type KeyMoveChoice } from './KeyMoveDialog';
import { folderDirectory, pickerStart } from './paths';
import { isHost, type HostItem, type JumpCandidate, type TreeItem } from './tree';

export const RAW_CHECK_MS = 500;

export type HostDialogTarget = { mode: 'add'; folderFile: string | null } | { mode: 'edit'; host: HostItem; folderFile: string | null };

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

const log = (msg: string) => void invoke('log_message', { msg }).catch(() => {});

export function HostDialog({ target, items, candidates, rootFile, selectFolder, onAddFolder, covered = false, onSaved, onClose }: HostDialogProps) {
  const { t } = useTranslation();
  const k = 'sessionPanel.sshHostDialog';
  useReturnFocus();
  const edited = target.mode === 'edit' ? target.host : null;
  const openedRaw = edited?.rawBlock ?? '';
  const [tab, setTab] = useState<'form' | 'raw'>('form');
  const [folderFile, setFolderFile] = useState<string | null>(target.folderFile);
  // The text the form was last read from and what was read, so a save rewrites only changed lines.
  const [base, setBase] = useState(openedRaw);
  const [baseForm, setBaseForm] = useState<HostForm>(() => (edited ? readBlock(openedRaw) : emptyForm()));
  const [form, setForm] = useState<HostForm>(baseForm);
  const [raw, setRaw] = useState(openedRaw);
  const [rawError, setRawError] = useState<string | null>(null);
  const [errors, setErrors] = useState<FormErrors>({});
  const [saveError, setSaveError] = useState('');
  const [busy, setBusy] = useState(false);
  const [confirmDiscard, setConfirmDiscard] = useState(false);
  const [keyGen, setKeyGen] = useState(false);
  const [keyMove, setKeyMove] = useState<{ files: MovableKeyFile[]; block: string } | null>(null);
  const [publicKey, setPublicKey] = useState<string | null>(null);
  const rawTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Where the focus goes back to when a confirmation over this dialog closes.
  const refocus = useRef<() => void>(() => {});

  useEffect(() => {
    if (selectFolder !== undefined && selectFolder !== null) setFolderFile(selectFolder);
  }, [selectFolder]);
  useEffect(() => () => void (rawTimer.current && clearTimeout(rawTimer.current)), []);

  const hostLine = edited ? editedHostLine(edited.rawBlock) : null;
  // Every alias of the tree, less those of the edited block's Host line.
  const taken = useMemo(() => {
    const own = new Set(hostLine ? hostLineAliases(hostLine) : []);
    return new Set(items.filter(isHost).map((h) => h.name).filter((a) => !own.has(a)));
  }, [items, hostLine]);
  const linked = edited?.linkedAliases && edited.linkedAliases.length > 0 ? edited.linkedAliases : null;

  const currentBlock = () => (tab === 'form' ? buildBlock(base, baseForm, form) : raw);
  const dirty = () => {
    if (!edited) return form.alias.trim() !== '' || form.hostname.trim() !== '' || raw.trim() !== '';
    return currentBlock() !== openedRaw || folderFile !== target.folderFile;
  };
  const requestClose = () => {
    if (!dirty()) return onClose();
    refocus.current = rememberFocus();
    setConfirmDiscard(true);
  };

  const readRaw = (text: string) => {
    const f = readBlock(text);
    setBase(text);
    setBaseForm(f);
    setForm(f);
  };
  const switchTab = (to: 'form' | 'raw') => {
    if (to === tab) return;
    if (to === 'raw') setRaw(buildBlock(base, baseForm, form));
    else if (hasRawHostLine(raw)) readRaw(raw);
    setErrors({});
    setTab(to);
  };
  const changeRaw = (text: string) => {
    setRaw(text);
    if (rawTimer.current) clearTimeout(rawTimer.current);
    rawTimer.current = setTimeout(() => {
      rawTimer.current = null;
      if (!hasRawHostLine(text)) setRawError(t(`${k}.errorRawNoHost`));
      else {
        setRawError(null);
        readRaw(text);
      }
    }, RAW_CHECK_MS);
  };

  const updateEdited = (block: string) =>
    invoke('update_session_host', {
      input: {
        raw_block: block,
        // An unchanged folder keeps the block in its own file, wherever that is.
        source_file: folderFile === target.folderFile ? (edited!.sourceFile ?? null) : folderFile,
        original_host_line: hostLine,
        original_source_file: edited!.sourceFile,
        // The line of this entry's own Host line: another block may have the same Host line.
        original_position: edited!.order,
      },
    });

  const save = async () => {
    if (busy) return;
    setSaveError('');
    if (tab === 'form') {
      const found = validateForm(form, taken);
      setErrors(found);
      if (Object.keys(found).length > 0) return;
    } else {
      const found = validateRaw(raw, taken);
      if (found) {
        setRawError(t(`${k}.${found}`));
        return;
      }
    }
    const block = currentBlock();
    setBusy(true);
    try {
      if (!edited) {
        await invoke('add_session_host', { input: { raw_block: block, source_file: folderFile, original_host_line: null, original_source_file: null } });
      } else {
        log(`[SessionPanel] save edit: originalSourceFile=${edited.sourceFile ?? 'null'}, targetSourceFile=${folderFile ?? 'null'}, hasIdentityFile=${hasIdentityFile(block)}`);
        if (folderFile !== target.folderFile) {
          const files = await invoke('get_movable_key_files', { input: { raw_block: block, from_source_file: edited.sourceFile, to_source_file: folderFile } });
          log(`[SessionPanel] movable key files: ${files.length}`);
          if (files.length > 0) {
            setKeyMove({ files, block });
            return;
          }
        }
        await updateEdited(block);
      }
      onSaved();
    } catch (e) {
      setSaveError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const moveKeys = async (confirms: KeyMoveChoice[]) => {
    const block = await invoke('move_identity_files', { input: { raw_block: keyMove!.block, confirms } });
    await updateEdited(block);
    setKeyMove(null);
    onSaved();
  };

  const split = async () => {
    if (!edited || !hostLine || !edited.sourceFile) return;
    setSaveError('');
    try {
      await invoke('split_session_host_alias', { rawHostLine: hostLine, sourceFile: edited.sourceFile });
      onSaved();
    } catch (e) {
      setSaveError(errorText(e));
    }
  };

  const showPublicKey = (path: string) => {
    refocus.current = rememberFocus();
    invoke('get_ssh_public_key', { keyPath: path })
      .then((text) => setPublicKey(text))
      .catch((e: unknown) => setPublicKey(failureText(errorText(e), t)));
  };
  const pickKey = (row: number) => {
    invoke('pick_ssh_key_file', { input: { initial_dir: pickerStart(form.identityFiles[row] ?? '') } })
      .then((path) => {
        if (path !== null) setForm((f) => ({ ...f, identityFiles: f.identityFiles.map((v, i) => (i === row ? path : v)) }));
      })
      .catch((e: unknown) => {
        console.error('Failed to select key file:', errorText(e));
        setSaveError(errorText(e));
      });
  };

  const nestedOpen = covered || confirmDiscard || keyGen || keyMove !== null || publicKey !== null;
  usePageKeysIn(!nestedOpen, (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    requestClose();
  });

  const rawBlocked = tab === 'raw' && rawError !== null;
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
            <button type="button" className="bordered btnDefault" disabled={busy || rawBlocked} onClick={() => void save()}>
              {t('sessionPanel.save')}
            </button>
          </>
        }
      >
        <div className="bq-session-folder-row">
          <label className="bq-session-field">
            <span>{t(`${k}.labelFolder`)}</span>
            <select value={folderFile ?? ''} onChange={(e) => setFolderFile(e.target.value === '' ? null : e.target.value)}>
              <FolderOptions items={items} />
            </select>
          </label>
          <button type="button" className="bq-icon-button" aria-label={t('sessionPanel.addFolder')} title={t('sessionPanel.addFolder')} onClick={() => onAddFolder(folderFile)}>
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
            <button key={id} type="button" role="tab" aria-selected={tab === id} className={tab === id ? 'active' : undefined} onClick={() => switchTab(id)}>
              {t(id === 'form' ? `${k}.tabForm` : `${k}.tabRaw`)}
            </button>
          ))}
        </div>
        <div role="tabpanel" className="bq-session-tabpanel">
          {tab === 'form' ? (
            <HostFormFields
              form={form}
              errors={errors}
              onChange={setForm}
              aliasLocked={linked ? t(`${k}.linkedAliasCannotRename`) : null}
              candidates={candidates}
              editedAlias={edited?.name ?? null}
              selectedFile={folderFile ?? rootFile}
              onShowPublicKey={showPublicKey}
              onPickKey={pickKey}
              onGenerateKey={() => setKeyGen(true)}
            />
          ) : (
            <>
              <textarea
                className="bq-session-raw"
                aria-label={t(`${k}.tabRaw`)}
                autoFocus
                spellCheck={false}
                rows={14}
                value={raw}
                onChange={(e) => changeRaw(e.target.value)}
              />
              <ErrorText text={rawError} />
            </>
          )}
        </div>
        <ErrorText text={saveError} testId="host-dialog-error" />
      </DialogFrame>
      <ConfirmDialog
        isOpen={confirmDiscard}
        title={t(`${k}.discardChangesTitle`)}
        message={t(`${k}.discardChangesMessage`)}
        confirmText={t(`${k}.discard`)}
        isDangerous
        onConfirm={() => {
          setConfirmDiscard(false);
          onClose();
        }}
        onCancel={() => {
          setConfirmDiscard(false);
          refocus.current();
        }}
      />
      <ConfirmDialog
        isOpen={publicKey !== null}
        title={t(`${k}.publicKeyTitle`)}
        message={<textarea readOnly rows={5} className="bq-session-raw" value={publicKey ?? ''} data-testid="public-key-text" />}
        showCancel={false}
        onConfirm={() => {
          setPublicKey(null);
          refocus.current();
        }}
        onCancel={() => {
          setPublicKey(null);
          refocus.current();
        }}
      />
      {keyGen && (
        <KeyGenerationDialog
          defaultDir={folderDirectory(folderFile)}
          onCancel={() => setKeyGen(false)}
          onUseKey={(path) => {
            setForm((f) => ({ ...f, identityFiles: [...f.identityFiles.filter((v) => v.trim() !== ''), path] }));
            setKeyGen(false);
          }}
        />
      )}
      {keyMove && <KeyMoveDialog files={keyMove.files} onConfirm={moveKeys} onCancel={() => setKeyMove(null)} />}
    </>
  );
}
