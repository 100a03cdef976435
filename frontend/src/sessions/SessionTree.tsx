// The host tree of the session panel: its rows as sorted, filtered or reordered, the keys and the
// type-ahead, the focus that keys move, and the reorder mode's pointer drag.
import { useEffect, useRef, useState, type RefObject } from 'react';
import { useTranslation } from '../i18n';
import type { PaneOpeners, PanelState, SessionPanelStore } from './panelStore';
import { canDrag } from './reorder';
import { rowActions, rowElement, rowLabel, SessionTreeRow, type RowAction } from './SessionTreeRow';
import { REMOTE_ROOT, type TreeItem } from './tree';
import { findByPrefix, treeKey } from './treeKeys';
import { useRowDrag } from './useRowDrag';
import { filterItems, sortItems, visibleRows } from './view';

const TYPEAHEAD_MS = 600;

export interface SessionTreeProps {
  store: SessionPanelStore;
  state: PanelState;
  items: readonly TreeItem[];
  open: PaneOpeners;
  treeRef: RefObject<HTMLDivElement | null>;
}

export function SessionTree({ store, state, items: treeItems, open, treeRef }: SessionTreeProps) {
  const { t } = useTranslation();
  const { reorder } = state;
  const [focusedId, setFocusedId] = useState(REMOTE_ROOT);
  // Bumped whenever the keyboard moves the focus, so a row that was moved in the DOM gets it back.
  const [focusTick, setFocusTick] = useState(0);
  const typed = useRef({ text: '', at: 0 });

  const items = reorder ? reorder.items : sortItems(treeItems, state.sort);
  const filter = reorder ? null : filterItems(items, state.query);
  const rows = visibleRows(items, state.expanded, filter);
  const focused = rows.some((r) => r.item.id === focusedId) ? focusedId : (rows[0]?.item.id ?? REMOTE_ROOT);

  useEffect(() => {
    if (focusTick > 0) rowElement(focused)?.focus();
    // Only a keyboard move (a new tick) moves the focus; `focused` is read at that moment.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [focusTick]);

  const focusRow = (id: string) => {
    setFocusedId(id);
    setFocusTick((n) => n + 1);
  };
  const act = (item: TreeItem, action: RowAction) => store.act(item, action, open);

  const activate = (item: TreeItem) => {
    if (item.type === 'folder') store.setOpen(item.id, !rows.find((r) => r.item.id === item.id)?.expanded);
    else act(item, 'terminal');
  };

  const openMenuAtRow = (item: TreeItem) => {
    const rect = rowElement(item.id)?.getBoundingClientRect();
    store.openMenu(item, { x: (rect?.left ?? 0) + 16, y: rect?.bottom ?? 0 });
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
        store.setOpen(cmd.id, cmd.open);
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
        store.stepInReorder(cmd.id, cmd.step);
        focusRow(cmd.id);
        break;
      case 'cancelReorder':
        store.cancelReorder();
        break;
    }
  };

  const { drag, startDrag } = useRowDrag(reorder?.items ?? null, reorder?.rootFile ?? null, (moved) => store.moveInReorder(moved));

  return (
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
              if (item.type === 'folder') store.setOpen(item.id, !row.expanded);
              else if (item.type === 'ssh') console.log(`[SessionPanel] host ${item.name} ${item.host} ${item.sourceFile ?? ''}\n${item.rawBlock}`);
            }}
            onDoubleClick={(item) => item.type !== 'folder' && !reorder && act(item, 'terminal')}
            onContextMenu={(item, at) => !reorder && rowActions(item).length > 0 && store.openMenu(item, at)}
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
  );
}
