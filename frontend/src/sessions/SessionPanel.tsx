// The session panel: the host tree beside the local shells, in the workspace's dock. Everything it
// changes goes through the backend's commands; after each change it reads the whole tree again.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { errorText, invoke, listen } from '../bridge';
import { failureText } from '../common';
import { useTranslation } from '../i18n';
import type { SessionPanelSlotProps } from '../workspace';
import { ConfirmDialog, ContextMenu, DockPanel, type ContextMenuItem } from './dialogParts';
import { duplicateBlock } from './duplicate';
import { FolderDialog, type FolderDialogMode } from './FolderDialog';
import { HostDialog, type HostDialogTarget } from './HostDialog';
import { canDrag, reorderCalls, stepItem } from './reorder';
import { useRowDrag } from './useRowDrag';
import { ACTION_TEXT, rowActions, rowLabel, SessionTreeRow, type RowAction } from './SessionTreeRow';
import { readExpanded, sessionStore, storeExpanded } from './store';
import { folderPath, isHost, REMOTE_ROOT, separatorOf, type FolderItem, type HostItem, type TreeItem } from './tree';
import { findByPrefix, treeKey } from './treeKeys';
import { filterItems, sortItems, visibleRows, type SortChoice } from './view';
import { SortMenuButton } from './SortMenuButton';
import './sessions.css';

export const PANEL_WIDTH_KEY = 'brisquel:session-panel-width';
const TYPEAHEAD_MS = 600;

type Confirm = { kind: 'deleteHost'; host: HostItem } | { kind: 'deleteFolder'; folder: FolderItem; step: 1 | 2 };

const log = (msg: string) => void invoke('log_message', { msg }).catch(() => {});

export function SessionPanel(p: SessionPanelSlotProps) {
  const { t } = useTranslation();
  const tree = useSyncExternalStore(sessionStore.subscribe, sessionStore.snapshot);
  const [expanded, setExpanded] = useState<Set<string>>(readExpanded);
  const [sort, setSort] = useState<SortChoice>(null);
  const [query, setQuery] = useState('');
  const [reorder, setReorder] = useState<{ items: readonly TreeItem[]; error: string } | null>(null);
  const [changed, setChanged] = useState(false);
  const [focusedId, setFocusedId] = useState(REMOTE_ROOT);
  const [menu, setMenu] = useState<{ item: TreeItem; at: { x: number; y: number } } | null>(null);
  const [hostDialog, setHostDialog] = useState<HostDialogTarget | null>(null);
  const [folderDialog, setFolderDialog] = useState<{ target: FolderDialogMode; forHost: boolean } | null>(null);
  const [selectForHost, setSelectForHost] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<Confirm | null>(null);
  // A delete or duplicate that failed: said in a dialog until the user dismisses it.
  const [failure, setFailure] = useState<{ key: 'deleteFailed' | 'duplicateFailed'; reason: string } | null>(null);
  const treeRef = useRef<HTMLDivElement>(null);
  // Bumped whenever the keyboard moves the focus, so a row that was moved in the DOM gets it back.
  const [focusTick, setFocusTick] = useState(0);
  const typed = useRef({ text: '', at: 0 });
  const onLoaded = useRef(p.onInitialLoadComplete);
  onLoaded.current = p.onInitialLoadComplete;

  const reload = useCallback(async () => {
    if (await sessionStore.load()) setChanged(false);
  }, []);

  useEffect(() => {
    const offChanged = listen('ssh-config-changed', () => setChanged(true));
    const offReload = listen('ssh-config-reload-requested', () => void reload());
    void reload().finally(() => onLoaded.current());
    return () => {
      offChanged();
      offReload();
    };
  }, [reload]);

  const items = reorder ? reorder.items : sortItems(tree.items, sort);
  const filter = reorder ? null : filterItems(items, query);
  const rows = visibleRows(items, expanded, filter);
  const focused = rows.some((r) => r.item.id === focusedId) ? focusedId : (rows[0]?.item.id ?? REMOTE_ROOT);

  useEffect(() => {
    if (focusTick > 0) document.getElementById(`session-row-${focused}`)?.focus();
    // Only a keyboard move (a new tick) moves the focus; `focused` is read at that moment.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [focusTick]);

  const focusRow = (id: string) => {
    setFocusedId(id);
    setFocusTick((n) => n + 1);
  };
  const setOpen = (id: string, open: boolean) =>
    setExpanded((s) => {
      const next = new Set(s);
      if (open) next.add(id);
      else next.delete(id);
      storeExpanded(next);
      return next;
    });

  const folderFileOf = (item: TreeItem): string | null => {
    const parent = tree.items.find((i) => i.id === item.parentId);
    return parent && parent.type === 'folder' && parent.id !== REMOTE_ROOT ? parent.sourceFile : null;
  };

  const duplicate = (host: HostItem) => {
    const hosts = tree.items.filter(isHost);
    const names = hosts.map((h) => h.displayName).filter((n): n is string => !!n);
    const { block } = duplicateBlock(host, hosts.map((h) => h.name), names);
    invoke('add_session_host', { input: { raw_block: block, source_file: host.sourceFile, original_host_line: null, original_source_file: null } })
      .then(reload)
      .catch((e: unknown) => {
        log(`SessionPanel duplicate host error: ${errorText(e)}`);
        setFailure({ key: 'duplicateFailed', reason: errorText(e) });
      });
  };

  const act = (item: TreeItem, action: RowAction) => {
    setMenu(null);
    const shell = item.type !== 'ssh' && item.type !== 'folder';
    switch (action) {
      case 'terminal':
        if (item.type === 'ssh') p.onOpenSsh(item.name);
        else if (shell) p.onOpenLocal(item.type);
        break;
      case 'files':
        if (item.type === 'ssh') p.onOpenFiler(item.name, 'sftp');
        else if (shell) p.onOpenFiler(item.type, 'local');
        break;
      case 'edit':
        if (item.type === 'ssh') setHostDialog({ mode: 'edit', host: item, folderFile: folderFileOf(item) });
        break;
      case 'duplicate':
        if (item.type === 'ssh') duplicate(item);
        break;
      case 'delete':
        if (item.type === 'ssh') setConfirm({ kind: 'deleteHost', host: item });
        break;
      case 'addHost':
        if (item.type === 'folder') setHostDialog({ mode: 'add', folderFile: item.id === REMOTE_ROOT ? null : item.sourceFile });
        break;
      case 'addFolder':
        if (item.type === 'folder') setFolderDialog({ target: { mode: 'add', parent: item }, forHost: false });
        break;
      case 'renameFolder':
        if (item.type === 'folder') setFolderDialog({ target: { mode: 'rename', folder: item }, forHost: false });
        break;
      case 'deleteFolder':
        if (item.type === 'folder') setConfirm({ kind: 'deleteFolder', folder: item, step: 1 });
        break;
    }
  };

  const activate = (item: TreeItem) => {
    if (item.type === 'folder') setOpen(item.id, !rows.find((r) => r.item.id === item.id)?.expanded);
    else act(item, 'terminal');
  };

  const openMenuAtRow = (item: TreeItem) => {
    const rect = document.getElementById(`session-row-${item.id}`)?.getBoundingClientRect();
    setMenu({ item, at: { x: (rect?.left ?? 0) + 16, y: rect?.bottom ?? 0 } });
  };

  const onTreeKey = (e: React.KeyboardEvent) => {
    if (!(e.target instanceof HTMLElement) || e.target.getAttribute('role') !== 'treeitem') return;
    // The row that has the key is the one the user is on, whatever the state last heard.
    const on = e.target.dataset.rowId ?? focused;
    const cmd = treeKey(e, rows, on, reorder !== null);
    if (!cmd) {
      if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey && e.key !== ' ') {
        const now = Date.now();
        typed.current = { text: now - typed.current.at > TYPEAHEAD_MS ? e.key : typed.current.text + e.key, at: now };
        const id = findByPrefix(rows, on, typed.current.text, (i) => rowLabel(i, t));
        if (id) focusRow(id);
        e.preventDefault();
      }
      return;
    }
    e.preventDefault();
    e.stopPropagation();
    switch (cmd.kind) {
      case 'focus':
        focusRow(cmd.id);
        break;
      case 'toggle':
        setOpen(cmd.id, cmd.open);
        break;
      case 'activate':
        activate(cmd.item);
        break;
      case 'edit':
        act(cmd.item, cmd.item.type === 'ssh' ? 'edit' : 'renameFolder');
        break;
      case 'delete':
        act(cmd.item, cmd.item.type === 'ssh' ? 'delete' : 'deleteFolder');
        break;
      case 'menu':
        openMenuAtRow(cmd.item);
        break;
      case 'move':
        setReorder((r) => (r ? { ...r, items: stepItem(r.items, cmd.id, cmd.step) } : r));
        focusRow(cmd.id);
        break;
      case 'cancelReorder':
        setReorder(null);
        break;
    }
  };

  const { drag, startDrag } = useRowDrag(reorder?.items ?? null, (items) => setReorder((r) => (r ? { ...r, items } : r)));

  const saveOrder = async () => {
    if (!reorder) return;
    for (const call of reorderCalls(reorder.items)) {
      try {
        await invoke('reorder_session_items', { input: call });
      } catch (e) {
        setReorder((r) => (r ? { ...r, error: errorText(e) } : r));
        return;
      }
    }
    sessionStore.replaceItems(reorder.items);
    setReorder(null);
    // The blocks moved, so the line of each Host line changed: edits must see the new ones.
    await reload();
  };

  const confirmDelete = async () => {
    const c = confirm;
    if (!c) return;
    if (c.kind === 'deleteFolder' && c.step === 1) {
      setConfirm({ ...c, step: 2 });
      return;
    }
    setConfirm(null);
    try {
      if (c.kind === 'deleteHost') await invoke('delete_session_host', { input: { name: c.host.name, source_file: c.host.sourceFile, position: c.host.order } });
      else await invoke('delete_session_folder', { input: { folder_source_file: c.folder.sourceFile, parent_source_file: c.folder.parentSourceFile } });
    } catch (e) {
      console.error('[SessionPanel] delete failed:', errorText(e));
      setFailure({ key: 'deleteFailed', reason: errorText(e) });
    }
    await reload();
    treeRef.current?.querySelector<HTMLElement>('[role="treeitem"][tabindex="0"]')?.focus();
  };

  const menuItems: ContextMenuItem[] = menu
    ? rowActions(menu.item).flatMap((group, g) => [
        ...(g > 0 ? [{ type: 'separator' as const, id: `sep-${g}` }] : []),
        ...group.map((action) => ({ type: 'action' as const, id: action, label: t(ACTION_TEXT[action]), isDanger: action === 'delete' || action === 'deleteFolder', onClick: () => act(menu.item, action) })),
      ])
    : [];
  const closeMenu = () => {
    const id = menu?.item.id;
    setMenu(null);
    if (id) document.getElementById(`session-row-${id}`)?.focus();
  };

  const startReorder = () => {
    setSort(null);
    setQuery('');
    setMenu(null);
    setReorder({ items: tree.items, error: '' });
  };

  return (
    <DockPanel
      title={t('sessionPanel.headerTitle')}
      side={p.side}
      pinned={p.pinned}
      initialWidth={260}
      widthStorageKey={PANEL_WIDTH_KEY}
      sideTitle={t(p.side === 'left' ? 'dockPanel.moveRight' : 'dockPanel.moveLeft')}
      pinTitle={t('sessionPanel.pin')}
      closeTitle={t('sessionPanel.close')}
      onSideToggle={p.onSideToggle}
      onPinToggle={p.onPinToggle}
      onClose={p.onClose}
      dataScreenshot="session-panel"
      actions={
        <>
          <SortMenuButton sort={sort} disabled={reorder !== null} onChange={(s: SortChoice) => setSort(s)} />
          <button type="button" className={`bq-icon-button${reorder ? ' active' : ''}`} aria-pressed={reorder !== null} title={t('sessionPanel.reorder.button')} aria-label={t('sessionPanel.reorder.button')} disabled={reorder !== null} onClick={startReorder}>
            ⇅
          </button>
        </>
      }
    >
      <div className="bq-session-panel" data-testid="session-panel">
        {changed && (
          <div className="bq-session-banner" role="status" data-testid="ssh-config-changed">
            <span>{t('sessionPanel.sshConfigChanged')}</span>
            <button type="button" className="bordered" onClick={() => void reload()}>
              {t('sessionPanel.reload')}
            </button>
          </div>
        )}
        {reorder && (
          <div className="bq-session-banner" data-testid="reorder-banner">
            {reorder.error ? (
              <span role="alert" className="bq-session-error">
                {failureText(reorder.error, t)}
              </span>
            ) : (
              <span>{t('sessionPanel.reorder.help')}</span>
            )}
            <button type="button" className="bordered" onClick={() => setReorder(null)}>
              {t('sessionPanel.cancel')}
            </button>
            <button type="button" className="bordered btnDefault" onClick={() => void saveOrder()}>
              {t('sessionPanel.save')}
            </button>
          </div>
        )}
        <div className="bq-session-filter">
          <input
            type="search"
            value={query}
            disabled={reorder !== null}
            aria-label={t('sessionPanel.filter.label')}
            placeholder={t('sessionPanel.filter.placeholder')}
            onChange={(e) => setQuery(e.target.value)}
          />
          {query !== '' && (
            <button type="button" className="bq-icon-button" aria-label={t('sessionPanel.filter.clear')} title={t('sessionPanel.filter.clear')} onClick={() => setQuery('')}>
              ✕
            </button>
          )}
        </div>
        <div role="tree" aria-label={t('sessionPanel.headerTitle')} className={`bq-session-tree${reorder ? ' reordering' : ''}`} ref={treeRef} onKeyDown={onTreeKey}>
          {rows.map((row) => {
            const siblings = rows.filter((r) => r.item.parentId === row.item.parentId);
            return (
              <SessionTreeRow
                key={row.item.id}
                row={row}
                position={{ index: siblings.indexOf(row) + 1, count: siblings.length }}
                focused={row.item.id === focused}
                reordering={reorder !== null}
                dragging={drag?.id === row.item.id}
                dropLine={drag?.drop?.id === row.item.id ? (drag.drop.after ? 'after' : 'before') : null}
                onAction={act}
                onClick={(item) => {
                  setFocusedId(item.id);
                  if (item.type === 'folder') setOpen(item.id, !row.expanded);
                  else if (item.type === 'ssh') console.log(`[SessionPanel] host ${item.name} ${item.host} ${item.sourceFile ?? ''}\n${item.rawBlock}`);
                }}
                onDoubleClick={(item) => item.type !== 'folder' && !reorder && act(item, 'terminal')}
                onContextMenu={(item, at) => !reorder && rowActions(item).length > 0 && setMenu({ item, at })}
                onFocusRow={(item) => setFocusedId(item.id)}
                onPointerDown={(item, e) => {
                  if (!reorder || e.button !== 0 || !canDrag(item)) return;
                  e.preventDefault();
                  startDrag(item.id);
                }}
              />
            );
          })}
        </div>
      </div>
      {menu && menuItems.length > 0 && <ContextMenu items={menuItems} position={menu.at} onClose={closeMenu} />}
      {hostDialog && (
        <HostDialog
          target={hostDialog}
          items={tree.items}
          candidates={tree.candidates}
          rootFile={tree.rootFile}
          selectFolder={selectForHost}
          covered={folderDialog !== null}
          onAddFolder={(file) => {
            const parent = tree.items.find((i): i is FolderItem => i.type === 'folder' && i.sourceFile === file && i.id !== REMOTE_ROOT);
            setFolderDialog({ target: { mode: 'add', parent: parent ?? (tree.items[0] as FolderItem) }, forHost: true });
          }}
          onSaved={() => {
            setHostDialog(null);
            setSelectForHost(null);
            void reload();
          }}
          onClose={() => {
            setHostDialog(null);
            setSelectForHost(null);
          }}
        />
      )}
      {folderDialog && (
        <FolderDialog
          target={folderDialog.target}
          items={tree.items}
          rootFile={tree.rootFile}
          separator={separatorOf(tree.platform)}
          onCancel={() => setFolderDialog(null)}
          onSaved={(file) => {
            if (folderDialog.forHost) setSelectForHost(file);
            setFolderDialog(null);
            void reload();
          }}
        />
      )}
      <ConfirmDialog
        isOpen={confirm !== null}
        isDangerous
        title={t(confirm?.kind === 'deleteHost' ? 'sessionPanel.deleteHost' : 'sessionPanel.deleteFolder')}
        message={
          confirm?.kind === 'deleteHost'
            ? // Every alias of the block is named: the whole block goes.
              t('sessionPanel.sshHostDialog.deleteConfirmMessage', { name: [confirm.host.name, ...(confirm.host.linkedAliases ?? [])].join('", "') })
            : confirm?.step === 1
              ? t('sessionPanel.sshFolderDialog.deleteConfirmMessage', { name: [...folderPath(tree.items, confirm.folder), confirm.folder].map((f) => f.name).join(' / ') })
              : t('sessionPanel.sshFolderDialog.deleteConfirmMessageAll')
        }
        confirmText={t('common.delete')}
        onConfirm={confirmDelete}
        onCancel={() => setConfirm(null)}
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
        onConfirm={() => setFailure(null)}
        onCancel={() => setFailure(null)}
      />
    </DockPanel>
  );
}
