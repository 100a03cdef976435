// The context menu of a session tree row: the row's actions in their groups. Closing it puts the
// focus back on the row.
import { useTranslation } from '../i18n';
import { ContextMenu, type ContextMenuItem } from './dialogParts';
import type { PaneOpeners, PanelState, SessionPanelStore } from './panelStore';
import { ACTION_TEXT, rowActions, rowElement } from './SessionTreeRow';

export function TreeMenu({ store, menu, open }: { store: SessionPanelStore; menu: PanelState['menu']; open: PaneOpeners }) {
  const { t } = useTranslation();
  if (!menu) return null;
  const items: ContextMenuItem[] = rowActions(menu.item).flatMap((group, g) => [
    ...(g > 0 ? [{ type: 'separator' as const, id: `sep-${g}` }] : []),
    ...group.map((action) => ({ type: 'action' as const, id: action, label: t(ACTION_TEXT[action]), isDanger: action === 'delete' || action === 'deleteFolder', onClick: () => store.act(menu.item, action, open) })),
  ]);
  if (items.length === 0) return null;
  const close = () => {
    store.closeMenu();
    rowElement(menu.item.id)?.focus();
  };
  return <ContextMenu items={items} position={menu.at} onClose={close} />;
}
