// One row of the session tree: its label and marks, and the buttons that show while the pointer is
// over it. Rows are flat tree items (aria-level); the panel owns focus, selection and the keys.
import { useTranslation } from '../i18n';
import { ChevronRightIcon, CopyIcon, DeleteIcon, FileIcon, FolderIcon, NewFolderIcon, RenameIcon, TerminalIcon } from './dialogParts';
import { LOCAL_ROOT, REMOTE_ROOT, type TreeItem } from './tree';
import type { Row } from './view';

export type RowAction = 'terminal' | 'files' | 'edit' | 'duplicate' | 'delete' | 'addHost' | 'addFolder' | 'renameFolder' | 'deleteFolder';

export interface SessionTreeRowProps {
  row: Row;
  position: { index: number; count: number };
  focused: boolean;
  reordering: boolean;
  dragging: boolean;
  dropLine: 'before' | 'after' | null;
  onAction: (item: TreeItem, action: RowAction) => void;
  onClick: (item: TreeItem) => void;
  onDoubleClick: (item: TreeItem) => void;
  onContextMenu: (item: TreeItem, at: { x: number; y: number }) => void;
  onFocusRow: (item: TreeItem) => void;
  onPointerDown: (item: TreeItem, e: React.PointerEvent) => void;
}

// The element of a row of the tree, by item id.
export const rowElement = (id: string) => document.getElementById(rowElementId(id));
const rowElementId = (id: string) => `session-row-${id}`;

export function rowLabel(item: TreeItem, t: (k: string) => string): string {
  if (item.id === REMOTE_ROOT) return t('sessionPanel.remote');
  if (item.id === LOCAL_ROOT) return t('sessionPanel.local');
  if (item.type === 'ssh') return item.displayName || item.name;
  return item.name;
}

// The hover buttons and the context menu offer the same actions.
export function rowActions(item: TreeItem): RowAction[][] {
  if (item.type === 'ssh') return [['terminal', 'files'], ['edit', 'duplicate'], ['delete']];
  if (item.type !== 'folder') return [['terminal', 'files']];
  if (item.id === LOCAL_ROOT) return [];
  if (item.id === REMOTE_ROOT) return [['addHost', 'addFolder']];
  return [['addHost', 'addFolder'], ['renameFolder', 'deleteFolder']];
}

const ICONS: Record<RowAction, typeof TerminalIcon> = {
  terminal: TerminalIcon,
  files: FileIcon,
  edit: RenameIcon,
  duplicate: CopyIcon,
  delete: DeleteIcon,
  addHost: TerminalIcon,
  addFolder: NewFolderIcon,
  renameFolder: RenameIcon,
  deleteFolder: DeleteIcon,
};

export const ACTION_TEXT: Record<RowAction, string> = {
  terminal: 'sessionPanel.terminalButton',
  files: 'sessionPanel.fileBrowserButton',
  edit: 'sessionPanel.editHost',
  duplicate: 'sessionPanel.duplicateHost',
  delete: 'sessionPanel.deleteHost',
  addHost: 'sessionPanel.addHost',
  addFolder: 'sessionPanel.addFolder',
  renameFolder: 'sessionPanel.renameFolder',
  deleteFolder: 'sessionPanel.deleteFolder',
};

export function SessionTreeRow(p: SessionTreeRowProps) {
  const { t } = useTranslation();
  const { item, level, expanded } = p.row;
  const folder = item.type === 'folder';
  const linked = item.type === 'ssh' && item.linkedAliases && item.linkedAliases.length > 0 ? item.linkedAliases : null;
  const classes = ['bq-session-row', p.focused ? 'focused' : '', p.dragging ? 'dragging' : '', p.dropLine ? `drop-${p.dropLine}` : ''].filter(Boolean).join(' ');
  return (
    <div
      role="treeitem"
      id={rowElementId(item.id)}
      data-row-id={item.id}
      data-testid={`session-row-${item.name}`}
      aria-level={level + 1}
      aria-setsize={p.position.count}
      aria-posinset={p.position.index}
      aria-expanded={folder ? expanded : undefined}
      aria-selected={p.focused}
      tabIndex={p.focused ? 0 : -1}
      className={classes}
      style={{ paddingLeft: 6 + 12 * level }}
      onFocus={(e) => {
        if (e.target === e.currentTarget) p.onFocusRow(item);
      }}
      onClick={() => p.onClick(item)}
      onDoubleClick={() => p.onDoubleClick(item)}
      onContextMenu={(e) => {
        e.preventDefault();
        p.onContextMenu(item, { x: e.clientX, y: e.clientY });
      }}
      onPointerDown={(e) => p.onPointerDown(item, e)}
    >
      {p.reordering && (
        <span className="bq-session-handle" aria-hidden="true">
          ⠿
        </span>
      )}
      {folder ? (
        <ChevronRightIcon className={`bq-session-arrow${expanded ? ' open' : ''}`} size={12} />
      ) : (
        <span className="bq-session-arrow-space" />
      )}
      {folder ? <FolderIcon size={14} /> : <TerminalIcon size={14} />}
      <span className="bq-session-label">{rowLabel(item, t)}</span>
      {linked && (
        <span className="bq-session-link" title={`${t('sessionPanel.sshHostDialog.linkedWith')} ${linked.join(', ')}`}>
          🔗
        </span>
      )}
      {!p.reordering && (
        <span className="bq-session-row-buttons">
          {rowActions(item)
            .flat()
            .map((action) => {
              const Icon = ICONS[action];
              return (
                <button
                  key={action}
                  type="button"
                  tabIndex={-1}
                  className="bq-icon-button"
                  title={t(ACTION_TEXT[action])}
                  aria-label={t(ACTION_TEXT[action])}
                  data-testid={`row-${action}`}
                  onClick={(e) => {
                    e.stopPropagation();
                    p.onAction(item, action);
                  }}
                  onDoubleClick={(e) => e.stopPropagation()}
                >
                  <Icon size={14} />
                </button>
              );
            })}
        </span>
      )}
    </div>
  );
}
