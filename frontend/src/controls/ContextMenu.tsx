import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useFocusHomeOnClose } from './focusHome';
import './controls.css';
import { InPopupLayer } from './popupLayer';
import { estimateMenuHeight, placeMenu, placeSubmenu, type Point } from '../common';

export interface ContextMenuAction {
  type: 'action';
  id: string;
  label: ReactNode;
  icon?: ReactNode;
  shortcut?: string;
  disabled?: boolean;
  isDanger?: boolean;
  onClick: () => void;
}
export interface ContextMenuSeparator {
  type: 'separator';
  id?: string;
}
export interface ContextMenuSubmenu {
  type: 'submenu';
  id: string;
  label: ReactNode;
  items: Array<ContextMenuAction | ContextMenuSeparator>;
}
export type ContextMenuItem = ContextMenuAction | ContextMenuSeparator | ContextMenuSubmenu;

export interface ContextMenuProps {
  items: ContextMenuItem[];
  position?: Point | null;
  onClose: () => void;
  className?: string;
  submenuIcon?: ReactNode;
  // The button the menu was opened from. Its tooltip is held back while the menu is shown: the
  // tooltip appears beside the pointer, which is where a button's menu opens, and was drawn over it.
  opener?: HTMLElement | null;
}

const SUBMENU_CLOSE_DELAY_MS = 150;

function viewport() {
  return { width: window.innerWidth, height: window.innerHeight };
}

// Enabled action rows of a menu element, for the arrow keys.
function actionRows(menu: HTMLElement | null): HTMLElement[] {
  return menu ? Array.from(menu.querySelectorAll<HTMLElement>(':scope > [role="menuitem"]:not([aria-disabled="true"])')) : [];
}

function submenuRow(menu: HTMLElement | null, id: string): HTMLElement | null {
  const rows = menu ? Array.from(menu.querySelectorAll<HTMLElement>('[data-submenu-id]')) : [];
  return rows.find((r) => r.dataset.submenuId === id) ?? null;
}

function moveFocus(menu: HTMLElement | null, delta: number): void {
  const rows = actionRows(menu);
  if (rows.length === 0) return;
  const at = rows.indexOf(document.activeElement as HTMLElement);
  rows[(at + delta + rows.length) % rows.length].focus();
}

export function ContextMenu({ items, position, onClose, className, submenuIcon, opener }: ContextMenuProps) {
  const menuRef = useRef<HTMLDivElement>(null);
  const subRef = useRef<HTMLDivElement>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  const shownRef = useRef(false);
  shownRef.current = position != null;
  const [openSub, setOpenSub] = useState<string | null>(null);
  const [place, setPlace] = useState<Point | null>(null);
  const [subPlace, setSubPlace] = useState<Point | null>(null);
  useFocusHomeOnClose();

  // Present means listening, shown or not: a press outside or Escape asks the caller to close.
  useEffect(() => {
    const down = (e: MouseEvent) => {
      const t = e.target as Node | null;
      if (t && (menuRef.current?.contains(t) || subRef.current?.contains(t))) return;
      onCloseRef.current();
    };
    // Escape closes a shown menu and nothing else: taken on the window before the page's other key
    // handlers (dialogs, the terminal, which keeps the keys it handles to itself) see it. A hidden
    // menu leaves Escape to them.
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || !shownRef.current) return;
      e.preventDefault();
      e.stopPropagation();
      onCloseRef.current();
    };
    document.addEventListener('mousedown', down);
    window.addEventListener('keydown', key, true);
    return () => {
      document.removeEventListener('mousedown', down);
      window.removeEventListener('keydown', key, true);
    };
  }, []);

  const shown = position != null;
  useEffect(() => {
    if (!opener || !shown) return;
    const title = opener.getAttribute('title');
    opener.removeAttribute('title');
    opener.setAttribute('aria-expanded', 'true');
    return () => {
      if (title !== null && !opener.hasAttribute('title')) opener.setAttribute('title', title);
      opener.setAttribute('aria-expanded', 'false');
    };
  }, [opener, shown]);

  const cancelClose = () => {
    if (closeTimer.current !== null) clearTimeout(closeTimer.current);
    closeTimer.current = null;
  };
  const closeSoon = () => {
    cancelClose();
    closeTimer.current = setTimeout(() => {
      closeTimer.current = null;
      setOpenSub(null);
    }, SUBMENU_CLOSE_DELAY_MS);
  };
  useEffect(() => cancelClose, []);

  const x = position?.x;
  const y = position?.y;
  // First drawing from the estimate, so it is inside the window at once; corrected one frame later.
  useLayoutEffect(() => {
    if (x === undefined || y === undefined) {
      setPlace(null);
      return;
    }
    const at = { x, y };
    const first = placeMenu(at, estimateMenuHeight(items), viewport());
    setPlace(first);
    setOpenSub(null);
    const frame = requestAnimationFrame(() => {
      const h = menuRef.current?.getBoundingClientRect().height;
      if (h !== undefined) setPlace(placeMenu(at, h, viewport(), first));
    });
    return () => cancelAnimationFrame(frame);
    // The items are not a reason to move the menu: only a new position is.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [x, y]);

  useEffect(() => {
    if (place) menuRef.current?.focus({ preventScroll: true });
  }, [place !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  const sub = openSub === null ? undefined : items.find((it): it is ContextMenuSubmenu => it.type === 'submenu' && it.id === openSub);
  const subItems = sub ? sub.items.filter((it) => it.type === 'action' || it.type === 'separator') : [];

  useLayoutEffect(() => {
    if (!sub) {
      setSubPlace(null);
      return;
    }
    const row = submenuRow(menuRef.current, sub.id);
    if (!row) {
      setSubPlace(null);
      return;
    }
    const r = row.getBoundingClientRect();
    setSubPlace(placeSubmenu({ top: r.top, right: r.right, height: r.height }, estimateMenuHeight(subItems), viewport()));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sub?.id, place?.x, place?.y]);

  if (!position || items.length === 0 || !place) return null;

  const activate = (a: ContextMenuAction) => {
    if (a.disabled) return;
    a.onClick();
    onCloseRef.current();
  };

  const actionRow = (a: ContextMenuAction, inSub: boolean) => (
    <div
      key={a.id}
      role="menuitem"
      tabIndex={-1}
      data-menu-id={a.id}
      aria-disabled={a.disabled ? true : undefined}
      className={`bq-menu-row${a.disabled ? ' disabled' : ''}${a.isDanger ? ' danger' : ''}`}
      onMouseDown={(e) => e.stopPropagation()}
      onMouseEnter={() => {
        cancelClose();
        if (!inSub) setOpenSub(null);
      }}
      onClick={() => activate(a)}
      onKeyDown={(e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          activate(a);
        }
      }}
    >
      <span className="bq-menu-icon">{a.icon}</span>
      <span className="bq-menu-label">{a.label}</span>
      {a.shortcut && <span className="bq-menu-shortcut">{a.shortcut}</span>}
    </div>
  );

  const separator = (key: string) => <div key={key} role="separator" className="bq-menu-separator" onMouseDown={(e) => e.stopPropagation()} />;

  return (
    <InPopupLayer>
      <div
        ref={menuRef}
        role="menu"
        tabIndex={-1}
        className={`bq-menu${className ? ` ${className}` : ''}`}
        style={{ left: place.x, top: place.y }}
        onContextMenu={(e) => e.preventDefault()}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
            e.preventDefault();
            moveFocus(menuRef.current, e.key === 'ArrowDown' ? 1 : -1);
          } else if (e.key === 'ArrowRight') {
            const id = (document.activeElement as HTMLElement | null)?.dataset.submenuId;
            if (id) {
              setOpenSub(id);
              requestAnimationFrame(() => moveFocus(subRef.current, 1));
            }
          }
        }}
      >
        {items.map((it, i) => {
          if (it.type === 'separator') return separator(it.id ?? `sep-${i}`);
          if (it.type === 'submenu') {
            return (
              <div
                key={it.id}
                role="menuitem"
                tabIndex={-1}
                aria-haspopup="menu"
                aria-expanded={openSub === it.id}
                data-menu-id={it.id}
                data-submenu-id={it.id}
                className={`bq-menu-row${openSub === it.id ? ' open' : ''}`}
                onMouseDown={(e) => e.stopPropagation()}
                onMouseEnter={() => {
                  cancelClose();
                  setOpenSub(it.id);
                }}
                onMouseLeave={closeSoon}
              >
                <span className="bq-menu-icon" />
                <span className="bq-menu-label">{it.label}</span>
                <span className="bq-menu-submenu-icon">{submenuIcon}</span>
              </div>
            );
          }
          return actionRow({ ...(it as ContextMenuAction), type: 'action' }, false);
        })}
      </div>
      {sub && subPlace && (
        <div
          ref={subRef}
          role="menu"
          className="bq-menu bq-submenu"
          style={{ left: subPlace.x, top: subPlace.y }}
          onMouseEnter={cancelClose}
          onMouseLeave={closeSoon}
          onKeyDown={(e) => {
            if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
              e.preventDefault();
              moveFocus(subRef.current, e.key === 'ArrowDown' ? 1 : -1);
            } else if (e.key === 'ArrowLeft') {
              setOpenSub(null);
              submenuRow(menuRef.current, sub.id)?.focus();
            }
          }}
        >
          {subItems.map((it, i) => (it.type === 'separator' ? separator(it.id ?? `sub-sep-${i}`) : actionRow(it, true)))}
        </div>
      )}
    </InPopupLayer>
  );
}
