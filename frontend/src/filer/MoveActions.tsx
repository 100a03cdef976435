// Copy, cut, paste, upload and download: their actions (toolbar, context menu, Ctrl+C/X/V), the
// upload menu, the overwrite questions and the drop target. The flows themselves are in pasteFlow.ts and
// transferFlows.ts.
import { useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { ContextMenu, CopyIcon, CutIcon, DownloadIcon, OverwriteDialog, PasteIcon, UploadIcon } from '../controls';
import { registerFilerAction, type FilerActionContext, type FilerPaneApi } from './actions';
import { useDropTarget } from './dropTarget';
import { PaneSlot, registerFilerDialog, useSlot } from './flowDialogs';
import type { OverwriteAsk, OverwriteUse } from './overwriteAsk';
import type { FilerPaneModel } from './paneModel';
import { copyOrCut, paste } from './pasteFlow';
import { downloadSelection, uploadFile, uploadFiles, uploadFolder } from './transferFlows';
import { transferRunning } from './transferStore';

interface Question {
  name: string;
  overwrite: () => Promise<void>;
}

interface MoveDialogState {
  uploadMenu: { x: number; y: number; opener?: HTMLElement } | null;
  questions: Partial<Record<OverwriteUse, Question>>;
}

const slot = new PaneSlot<MoveDialogState>({ uploadMenu: null, questions: {} });
const USES: OverwriteUse[] = ['uploadFile', 'uploadItems', 'download', 'paste'];

function update(model: FilerPaneModel, patch: (s: MoveDialogState) => Partial<MoveDialogState>): void {
  const s = slot.get(model);
  slot.set(model, { ...s, ...patch(s) });
}

function askerFor(model: FilerPaneModel): OverwriteAsk {
  return (use, name, overwrite) => update(model, (s) => ({ questions: { ...s.questions, [use]: { name, overwrite } } }));
}

function closeQuestion(model: FilerPaneModel, use: OverwriteUse): void {
  update(model, (s) => ({ questions: { ...s.questions, [use]: undefined } }));
}

const selectedCount = (ctx: FilerActionContext) => ctx.pane.model.snapshot().selected.length;
const running = (ctx: FilerActionContext) => transferRunning(ctx.pane.transfers.snapshot());

registerFilerAction({
  id: 'copy',
  label: 'fileContextMenu.copy',
  icon: CopyIcon,
  shortcut: 'Ctrl+C',
  inMenu: (ctx) => selectedCount(ctx) > 0,
  toolbar: { title: (_c, t) => t('fileContextMenu.copy'), enabled: (c) => selectedCount(c) > 0 },
  run: (ctx) => copyOrCut(ctx.pane, 'copy'),
});
registerFilerAction({
  id: 'cut',
  label: 'fileContextMenu.cut',
  icon: CutIcon,
  shortcut: 'Ctrl+X',
  inMenu: (ctx) => selectedCount(ctx) > 0,
  toolbar: { title: (_c, t) => t('fileContextMenu.cut'), enabled: (c) => selectedCount(c) > 0 },
  run: (ctx) => copyOrCut(ctx.pane, 'cut'),
});
registerFilerAction({
  id: 'paste',
  label: 'fileContextMenu.paste',
  icon: PasteIcon,
  shortcut: 'Ctrl+V',
  inMenu: (ctx) => ctx.pane.clipboard !== null,
  toolbar: { title: (_c, t) => t('fileContextMenu.paste'), enabled: (c) => c.pane.clipboard !== null },
  run: (ctx) => paste(ctx.pane, askerFor(ctx.pane.model)),
});
registerFilerAction({
  id: 'upload',
  label: 'filerPane.uploadButton',
  icon: UploadIcon,
  toolbar: { title: (_c, t) => t('filerPane.uploadButton'), enabled: (c) => !running(c) },
  // The toolbar's button opens the menu of three; the context menu's item uploads files.
  run: (ctx) => {
    if (running(ctx)) return undefined;
    if (ctx.anchor) {
      const at = ctx.anchor;
      update(ctx.pane.model, () => ({ uploadMenu: { x: at.x, y: at.y, opener: at.opener } }));
      return undefined;
    }
    return uploadFiles(ctx.pane, askerFor(ctx.pane.model));
  },
});
registerFilerAction({
  id: 'download',
  label: 'filerPane.downloadButton',
  icon: DownloadIcon,
  inMenu: (ctx) => selectedCount(ctx) > 0,
  toolbar: {
    title: (c, t) => t(selectedCount(c) > 0 ? 'filerPane.downloadTitle' : 'filerPane.downloadDisabledTitle'),
    enabled: (c) => selectedCount(c) > 0 && !running(c),
  },
  run: (ctx) => downloadSelection(ctx.pane, askerFor(ctx.pane.model)),
});

function MoveDialogs({ pane }: { pane: FilerPaneApi }) {
  const { t } = useTranslation();
  const { model } = pane;
  const s = useSlot(slot, model);
  const ask = askerFor(model);
  const anchor = useRef<HTMLSpanElement>(null);
  useDropTarget(anchor, pane, ask);
  const closeMenu = () => update(model, () => ({ uploadMenu: null }));
  const pick = (flow: (p: FilerPaneApi, a: OverwriteAsk) => Promise<void>) => () => {
    closeMenu();
    void flow(pane, ask);
  };

  return (
    <>
      <span ref={anchor} hidden />
      {s.uploadMenu && (
        <ContextMenu
          position={s.uploadMenu}
          opener={s.uploadMenu.opener}
          onClose={closeMenu}
          items={[
            { type: 'action', id: 'uploadFile', label: t('filerPane.uploadFile'), onClick: pick(uploadFile) },
            { type: 'action', id: 'uploadFiles', label: t('filerPane.uploadFiles'), onClick: pick(uploadFiles) },
            { type: 'action', id: 'uploadFolder', label: t('filerPane.uploadFolder'), onClick: pick(uploadFolder) },
          ]}
        />
      )}
      {USES.map((use) => {
        const q = s.questions[use];
        return (
          <OverwriteDialog
            key={use}
            isOpen={q !== undefined}
            fileName={q?.name ?? ''}
            onOverwrite={() => {
              closeQuestion(model, use);
              // The question is gone before the work starts, so the status line and its cancel stay reachable.
              if (q) void q.overwrite();
            }}
            onCancel={() => closeQuestion(model, use)}
          />
        );
      })}
    </>
  );
}

registerFilerDialog(MoveDialogs);
