// New folder, new file, rename and delete: their actions (toolbar, context menu, F2, Delete) and the
// dialogs that ask for a name or a confirmation. The work itself is in entryFlows.ts.
import { useTranslation } from 'react-i18next';
import { ConfirmDialog, DeleteIcon, FileIcon, InputDialog, NewFolderIcon, RenameIcon } from '../controls';
import { registerFilerAction, type FilerActionContext, type FilerPaneApi } from './actions';
import { BoldName } from './boldName';
import { createEntry, deleteSelection, deletionRoots, renameEntry, type CreateKind } from './entryFlows';
import { PaneSlot, registerFilerDialog, useSlot } from './flowDialogs';
import type { FilerTreeNode } from './types';

type EntryDialog =
  | { kind: 'create'; create: CreateKind }
  | { kind: 'touchError'; error: string }
  | { kind: 'rename'; node: FilerTreeNode }
  | { kind: 'delete'; step: 1 | 2 }
  | null;

const slot = new PaneSlot<EntryDialog>(null);
const open = (ctx: FilerActionContext, d: EntryDialog) => slot.set(ctx.pane.model, d);
const selectedCount = (ctx: FilerActionContext) => ctx.pane.model.snapshot().selected.length;

registerFilerAction({
  id: 'touch',
  label: 'filerPane.touchButton',
  icon: FileIcon,
  toolbar: { title: (_c, t) => t('filerPane.touchTitle'), enabled: () => true },
  run: (ctx) => open(ctx, { kind: 'create', create: 'touch' }),
});
registerFilerAction({
  id: 'mkdir',
  label: 'filerPane.mkdirButton',
  icon: NewFolderIcon,
  toolbar: { title: (_c, t) => t('filerPane.mkdirTitle'), enabled: () => true },
  run: (ctx) => open(ctx, { kind: 'create', create: 'mkdir' }),
});
registerFilerAction({
  id: 'delete',
  label: 'fileContextMenu.delete',
  icon: DeleteIcon,
  danger: true,
  inMenu: (ctx) => selectedCount(ctx) > 0,
  toolbar: { title: (c, t) => t(selectedCount(c) > 0 ? 'filerPane.deleteTitle' : 'filerPane.deleteDisabledTitle'), enabled: (c) => selectedCount(c) > 0 },
  run: (ctx) => open(ctx, { kind: 'delete', step: 1 }),
});
registerFilerAction({
  id: 'rename',
  label: 'fileContextMenu.rename',
  icon: RenameIcon,
  inMenu: (ctx) => selectedCount(ctx) === 1,
  toolbar: { title: (c, t) => t(selectedCount(c) === 1 ? 'filerPane.renameTitle' : 'filerPane.renameDisabledTitle'), enabled: (c) => selectedCount(c) === 1 },
  run: (ctx) => {
    const node = ctx.pane.model.snapshot().selected[0];
    if (node) open(ctx, { kind: 'rename', node });
  },
});

function EntryDialogs({ pane }: { pane: FilerPaneApi }) {
  const { t } = useTranslation();
  const { model } = pane;
  const d = useSlot(slot, model);
  const close = () => slot.set(model, null);

  const create = async (kind: CreateKind, name: string) => {
    if (name === '') return;
    const r = await createEntry(pane, kind, name);
    if (r === null) return; // no one target directory: the dialog stays
    if (r.ok) close();
    else if (kind === 'mkdir') {
      close();
      model.showError(`Failed to create directory: ${r.error}`);
    } else slot.set(model, { kind: 'touchError', error: r.error });
  };

  const rename = async (node: FilerTreeNode, name: string) => {
    if (name === '' || name === node.entry.name) return;
    const r = await renameEntry(pane, node, name);
    close();
    if (!r.ok) model.showError(`Failed to rename: ${r.error}`);
  };

  // The question is gone before the work starts, so the status line and its cancel stay reachable.
  const remove = async () => {
    close();
    const r = await deleteSelection(pane);
    if (!r.ok) model.showError(`Failed to delete: ${r.error}`);
  };

  const confirmFirst = () => {
    if (deletionRoots(pane).some((x) => x.node.entry.is_dir)) slot.set(model, { kind: 'delete', step: 2 });
    else return remove();
  };

  const selected = model.snapshot().selected;
  const deleteName = selected.length === 1 ? selected[0].entry.name : t('filerPane.selectedItems', { count: selected.length });
  const createKeys = d?.kind === 'create' ? (d.create === 'mkdir' ? 'mkdirDialog' : 'touchDialog') : null;

  return (
    <>
      <InputDialog
        isOpen={d?.kind === 'create'}
        title={createKeys ? t(`filerPane.${createKeys}Title`) : ''}
        label={createKeys ? t(`filerPane.${createKeys}Label`) : ''}
        placeholder={createKeys ? t(`filerPane.${createKeys}Placeholder`) : ''}
        confirmText={t('common.create')}
        cancelText={t('common.cancel')}
        onConfirm={(name) => (d?.kind === 'create' ? create(d.create, name) : undefined)}
        onCancel={close}
      />
      <ConfirmDialog
        isOpen={d?.kind === 'touchError'}
        title={t('common.error')}
        message={<span className="bq-filer-error-text">{d?.kind === 'touchError' ? d.error : ''}</span>}
        confirmText={t('common.ok')}
        showCancel={false}
        onConfirm={close}
        onCancel={close}
      />
      <InputDialog
        isOpen={d?.kind === 'rename'}
        title={t('filerPane.renameDialogTitle')}
        label={d?.kind === 'rename' ? t('filerPane.renameDialogLabel', { name: d.node.entry.name }) : ''}
        placeholder={t('filerPane.renameDialogPlaceholder')}
        defaultValue={d?.kind === 'rename' ? d.node.entry.name : ''}
        confirmText={t('common.rename')}
        cancelText={t('common.cancel')}
        onConfirm={(name) => (d?.kind === 'rename' ? rename(d.node, name) : undefined)}
        onCancel={close}
      />
      <ConfirmDialog
        isOpen={d?.kind === 'delete' && d.step === 1}
        title={t('filerPane.deleteConfirmTitle')}
        message={<BoldName template={(mark) => t('filerPane.deleteConfirmMessage', { name: mark })} value={deleteName} />}
        confirmText={t('common.delete')}
        cancelText={t('common.cancel')}
        isDangerous
        onConfirm={confirmFirst}
        onCancel={close}
      />
      <ConfirmDialog
        isOpen={d?.kind === 'delete' && d.step === 2}
        title={t('filerPane.deleteDirConfirmTitle')}
        message={t('filerPane.deleteDirConfirmMessage')}
        confirmText={t('common.delete')}
        cancelText={t('common.cancel')}
        isDangerous
        onConfirm={remove}
        onCancel={close}
      />
    </>
  );
}

registerFilerDialog(EntryDialogs);
