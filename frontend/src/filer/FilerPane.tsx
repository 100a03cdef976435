// A file pane: one directory of the local disk or of a remote host as a tree, with the path bar, the
// list, the context menu, the toolbar with its transfer status line and the pane's dialogs.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { ConfirmDialog, ContextMenu, type ContextMenuItem } from '../controls';
import type { PaneStatus } from '../workspace';
import type { AppSettings } from '../settings';
import { actionGroups, MENU_GROUPS, runFilerAction, useFilerActionsVersion, type FilerActionContext, type FilerPaneApi } from './actions';
import { FilerList } from './FilerList';
import { filerDialogs } from './flowDialogs';
import { FilerToolbar } from './FilerToolbar';
import { buildLlmContext } from './llmContext';
import { openNode } from './openAction';
import { FilerPaneModel } from './paneModel';
import { PathBar } from './PathBar';
import { TransferCancelDialog } from './TransferCancelDialog';
import { TransferStore } from './transferStore';
import type { FilerClipboard, FilerLlmContext, FilerPaneType, FilerTreeNode } from './types';
import './filer.css';

export interface FilerPaneViewProps {
  paneId: number;
  paneType: FilerPaneType;
  initialPath?: string;
  shellType?: string;
  host?: string;
  onPaneStatusChange: (paneId: number, status: PaneStatus) => void;
  clipboard: FilerClipboard | null;
  onClipboardChange: (clipboard: FilerClipboard | null) => void;
  onLlmContextChange: (paneId: number, context: FilerLlmContext) => void;
  onSettingsSaved?: (settings: AppSettings) => void;
}

interface MenuState {
  x: number;
  y: number;
  row: FilerTreeNode | null;
}

export function FilerPane(props: FilerPaneViewProps) {
  const { paneId, paneType, shellType, host } = props;
  const { t } = useTranslation();
  const [model] = useState(() => new FilerPaneModel(props));
  model.setProps(props);
  const [transfers] = useState(() => new TransferStore(paneId, (text) => model.showError(text)));
  const s = useSyncExternalStore(model.subscribe, model.snapshot);
  const ts = useSyncExternalStore(transfers.subscribe, transfers.snapshot);
  const [menu, setMenu] = useState<MenuState | null>(null);
  useFilerActionsVersion();

  useEffect(() => transfers.attach(paneId), [transfers, paneId]);
  useEffect(() => {
    void model.initializePath();
  }, [model, paneType, shellType, host]);

  const latest = useRef(props);
  latest.current = props;
  useEffect(() => {
    const ctx = buildLlmContext(
      { paneType, shellType: shellType ?? '', host: host ? host : null, currentPath: s.currentPath },
      s.rows,
      s.selected,
      (n) => model.nodePath(n),
    );
    latest.current.onLlmContextChange(paneId, ctx);
  }, [model, paneId, paneType, shellType, host, s.currentPath, s.rows, s.selected]);

  const api: FilerPaneApi = { model, transfers, clipboard: props.clipboard, setClipboard: props.onClipboardChange };
  const ctx = (row: FilerTreeNode | null): FilerActionContext => ({ pane: api, row });

  const cutPaths = useMemo(() => new Set(props.clipboard?.operation === 'cut' ? props.clipboard.paths : []), [props.clipboard]);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (menu || s.errorDialog !== null || ts.cancelDialogOpen) return;
    const cursor = s.selected[0] as FilerTreeNode | undefined;
    const mod = e.ctrlKey || e.metaKey;
    const key = e.key;
    if (key === 'Enter') {
      e.preventDefault();
      if (cursor && !e.repeat) void openNode(api, cursor);
    } else if (key === 'Backspace') {
      e.preventDefault();
      void model.goParent();
    } else if (key === 'Delete') {
      if (s.selected.length > 0) runFilerAction('delete', ctx(null));
    } else if (key === 'F2') {
      if (s.selected.length === 1) runFilerAction('rename', ctx(null));
    } else if (key === 'ArrowUp' || key === 'ArrowDown') {
      e.preventDefault();
      model.arrow(key === 'ArrowDown', { shift: e.shiftKey, ctrl: mod });
    } else if (key === 'ArrowRight') {
      e.preventDefault();
      if (cursor?.entry.is_dir && !cursor.expanded) void model.expandByKey(cursor);
    } else if (key === 'ArrowLeft') {
      e.preventDefault();
      if (cursor?.expanded) model.collapse(cursor);
    } else if (mod && ['c', 'x', 'v'].includes(key.toLowerCase())) {
      const which = ({ c: 'copy', x: 'cut', v: 'paste' } as const)[key.toLowerCase() as 'c' | 'x' | 'v'];
      const ready = which === 'paste' ? props.clipboard !== null : s.selected.length > 0;
      if (ready && runFilerAction(which, ctx(null))) e.preventDefault();
    }
  };

  const menuItems = (): ContextMenuItem[] => {
    if (!menu) return [];
    const c = ctx(menu.row);
    const groups = actionGroups(MENU_GROUPS, (a) => !a.inMenu || a.inMenu(c));
    return groups.flatMap((g, i) => [
      ...(i > 0 ? [{ type: 'separator' as const, id: `sep-${i}` }] : []),
      ...g.map((a) => {
        const Icon = a.icon;
        return {
          type: 'action' as const,
          id: a.id,
          label: t(a.label),
          icon: Icon ? <Icon /> : undefined,
          shortcut: a.shortcut,
          isDanger: a.danger,
          onClick: () => void Promise.resolve(a.run(c)).catch((err: unknown) => console.error(`[FilerPane] ${a.id} failed:`, String(err))),
        };
      }),
    ]);
  };

  return (
    <div className="bq-filer" data-testid="filer-pane" data-pane-id={paneId}>
      <PathBar model={model} draft={s.pathDraft} />
      <div className="bq-filer-body">
        <FilerList
          model={model}
          s={s}
          cutPaths={cutPaths}
          onOpen={(node) => void openNode(api, node)}
          onContextMenu={(at, row) => setMenu({ ...at, row })}
          onKeyDown={onKeyDown}
        />
      </div>
      <FilerToolbar ctx={ctx(null)} transfer={ts} onSpinnerClick={() => transfers.openCancelDialog()} />
      {menu && <ContextMenu items={menuItems()} position={{ x: menu.x, y: menu.y }} onClose={() => setMenu(null)} />}
      <ConfirmDialog
        isOpen={s.errorDialog !== null}
        title={t('common.error')}
        message={<span className="bq-filer-error-text">{s.errorDialog ?? ''}</span>}
        confirmText={t('common.ok')}
        showCancel={false}
        onConfirm={() => model.closeError()}
        onCancel={() => model.closeError()}
      />
      {filerDialogs().map((Dialog, i) => (
        <Dialog key={i} pane={api} />
      ))}
      <TransferCancelDialog isOpen={ts.cancelDialogOpen} onConfirm={() => transfers.confirmCancel()} onDismiss={() => transfers.dismissCancelDialog()} />
    </div>
  );
}
