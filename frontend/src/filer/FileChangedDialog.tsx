// The question after an opened file was saved: send it back? Shown in the one pane the page chose
// (changedFiles). Enter answers Yes and Escape No while no answer runs; then keys are ignored.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { ConfirmDialog, DialogFrame, usePageKeys } from '../controls';
import type { FilerPaneApi } from './actions';
import { BoldName } from './boldName';
import { changedFileName, changedFiles } from './changedFiles';
import { registerFilerDialog } from './flowDialogs';

export interface FileChangedDialogProps {
  isOpen: boolean;
  fileName: string;
  onYes: () => Promise<unknown>;
  onYesToAll: () => Promise<unknown>;
  onNo: () => void;
  onNoToAll: () => void;
}

export function FileChangedDialog(props: FileChangedDialogProps) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const latest = useRef(props);
  latest.current = props;

  const run = async (answer: () => Promise<unknown>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await answer();
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  usePageKeys(props.isOpen, (e) => {
    if (e.key !== 'Enter' && e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    if (busyRef.current) return;
    if (e.key === 'Enter') void run(() => latest.current.onYes());
    else latest.current.onNo();
  });

  if (!props.isOpen) return null;
  return (
    <DialogFrame
      title={t('dialog.fileChanged.title')}
      buttons={
        <>
          <button type="button" className="bordered" disabled={busy} onClick={() => props.onNoToAll()}>
            {t('dialog.fileChanged.noToAll')}
          </button>
          <button type="button" className="bordered" disabled={busy} onClick={() => props.onNo()}>
            {t('dialog.fileChanged.no')}
          </button>
          <button type="button" className="bordered btnDefault" disabled={busy} onClick={() => void run(props.onYes)}>
            {t('dialog.fileChanged.yes')}
          </button>
          <button type="button" className="bordered btnDefault" disabled={busy} onClick={() => void run(props.onYesToAll)}>
            {t('dialog.fileChanged.yesToAll')}
          </button>
        </>
      }
    >
      <p data-testid="file-changed-message">
        <BoldName template={(mark) => t('dialog.fileChanged.message', { fileName: mark })} value={props.fileName} />
      </p>
    </DialogFrame>
  );
}

// Each pane joins the page's changed-file handling while it is mounted.
function PaneFileChanged({ pane }: { pane: FilerPaneApi }) {
  const latest = useRef(pane);
  latest.current = pane;
  const { model } = pane;
  useEffect(() => changedFiles.attach(model.paneId, () => latest.current), [model]);
  const question = useSyncExternalStore(changedFiles.subscribe, changedFiles.shown, changedFiles.shown);
  const mine = question !== null && question.paneId === model.paneId;
  return (
    <>
      <FileChangedDialog
        isOpen={mine && question.kind === 'send'}
        fileName={mine ? changedFileName(question.payload.remote_path) : ''}
        onYes={() => changedFiles.yes()}
        onYesToAll={() => changedFiles.yesToAll()}
        onNo={() => changedFiles.no()}
        onNoToAll={() => changedFiles.noToAll()}
      />
      <RemoteChangedDialog isOpen={mine && question.kind === 'overwrite'} fileName={mine ? changedFileName(question.payload.remote_path) : ''} />
    </>
  );
}

// Someone changed the remote file after it was opened: sending now would lose that change unless the
// user means it, so Cancel is the default and Enter does not overwrite.
function RemoteChangedDialog({ isOpen, fileName }: { isOpen: boolean; fileName: string }) {
  const { t } = useTranslation();
  return (
    <ConfirmDialog
      isOpen={isOpen}
      title={fileName}
      message={<p data-testid="remote-changed-message">{t('dialog.fileChanged.remoteChanged')}</p>}
      confirmText={t('dialog.fileChanged.overwrite')}
      isDangerous
      defaultButton="cancel"
      onConfirm={() => changedFiles.overwrite()}
      onCancel={() => changedFiles.no()}
    />
  );
}

registerFilerDialog(PaneFileChanged);
