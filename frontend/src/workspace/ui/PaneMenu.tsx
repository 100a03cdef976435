// The pane menu (from the bar's "more" button or a right click on a tab) and the colour picker that
// its "Change Color..." entry opens.
import { useEffect, useRef } from 'react';
import { HexColorPicker } from 'react-colorful';
import { useTranslation } from '../../i18n';
import { ContextMenu, type ContextMenuAction, type ContextMenuItem } from '../../controls';
import type { CloseKind } from '../gridGeometry';
import type { WorkspaceController } from '../workspaceController';
import { isFilerType } from '../types';

export interface MenuAnchor {
  paneId: number;
  x: number;
  y: number;
  // The pane bar's menu button, when the menu was opened from it.
  opener?: HTMLElement;
}

const SWATCHES = ['#569cd6', '#4ec9b0', '#c586c0', '#ce9178', '#dcdcaa', '#d16969', '#6a9955', '#9cdcfe', '#b5cea8', '#f44747', '#ffffff', '#808080'];

export function PaneMenu(p: {
  anchor: MenuAnchor;
  controller: WorkspaceController;
  onClose: () => void;
  onRename: (paneId: number) => void;
  onChangeColor: (anchor: MenuAnchor) => void;
}) {
  const { t } = useTranslation();
  const c = p.controller;
  const id = p.anchor.paneId;
  const s = c.state;
  const filer = isFilerType(s.panes.get(id)?.type);
  const grid = s.layoutMode !== 'tab';
  const act = (key: string, label: string, onClick: () => void): ContextMenuAction => ({ type: 'action', id: key, label, onClick });
  const close = (kind: CloseKind, label: string) => act(`close-${kind}`, label, () => c.closeMany(kind, id));
  const items: ContextMenuItem[] = [
    {
      type: 'submenu',
      id: 'close',
      label: t('paneBar.menu.close'),
      items: [
        close('all', t('paneBar.menu.closeAll')),
        { type: 'separator' },
        close('others', t('paneBar.menu.closeOthers')),
        close('left', t('paneBar.menu.closeToLeft')),
        close('right', t('paneBar.menu.closeToRight')),
        ...(grid ? [{ type: 'separator' as const }, close('above', t('paneBar.menu.closeAbove')), close('below', t('paneBar.menu.closeBelow'))] : []),
      ],
    },
    { type: 'separator' },
    ...(filer ? [] : [act('find', t('paneBar.menu.find'), () => c.terminals.search.open(id, ''))]),
    filer
      ? act('open-terminal', t('paneBar.menu.openTerminal'), () => void c.openCounterpart(id))
      : act('browse-file', t('paneBar.menu.browseFile'), () => void c.openCounterpart(id)),
    { type: 'separator' },
    act('rename', t('paneBar.menu.rename'), () => p.onRename(id)),
    act('color', t('paneBar.menu.changeColor'), () => p.onChangeColor(p.anchor)),
    { type: 'separator' },
    act('reconnect', t('paneBar.menu.reconnect'), () => void c.reconnect(id)),
    act('duplicate', t('paneBar.menu.duplicate'), () => void c.duplicate(id)),
    { type: 'separator' },
    act('save-log', t('paneBar.menu.saveLog'), () => c.saveLog(id)),
  ];
  return <ContextMenu items={items} position={{ x: p.anchor.x, y: p.anchor.y }} onClose={p.onClose} opener={p.anchor.opener} />;
}

// A small palette under the menu's position; each pick sets the colour, a click outside closes it.
export function PaneColorPicker(p: { anchor: MenuAnchor; current: string; onPick: (color: string) => void; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const onClose = useRef(p.onClose);
  onClose.current = p.onClose;
  useEffect(() => {
    const down = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) onClose.current();
    };
    document.addEventListener('mousedown', down, true);
    return () => document.removeEventListener('mousedown', down, true);
  }, []);
  const left = Math.max(8, Math.min(p.anchor.x, window.innerWidth - 200));
  const top = Math.max(8, Math.min(p.anchor.y, window.innerHeight - 300));
  return (
    <div ref={ref} className="bq-color-picker" data-testid="pane-color-picker" style={{ left, top }}>
      {SWATCHES.map((color) => (
        <button
          key={color}
          type="button"
          className={`bq-color-swatch${color === p.current ? ' current' : ''}`}
          style={{ background: color }}
          title={color}
          aria-label={color}
          onClick={() => p.onPick(color)}
        />
      ))}
      <HexColorPicker className="bq-color-wheel" color={p.current} onChange={p.onPick} />
    </div>
  );
}
