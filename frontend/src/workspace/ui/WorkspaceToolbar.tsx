// The vertical toolbar at the workspace's left edge: panel toggles at the top; the layout button, the
// SSH-agent dialog and the settings at the bottom. The layout button opens the layout menu.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from '../../i18n';
import { useFocusHomeOnClose } from '../../controls';
import type { PanelsState } from '../store';
import type { LayoutMode } from '../types';
import type { ToolbarPanel } from '../panels';
import { WorkspaceIcon, type WorkspaceIconName } from './WorkspaceIcon';

const MENU_LEFT_PX = 32;
const MENU_LIFT_PX = 3.5;
const WINDOW_MARGIN_PX = 8;
const GRID_LIMITS = [2, 3, 4, 5];

export interface WorkspaceToolbarProps {
  panels: PanelsState;
  layoutMode: LayoutMode;
  maxGridCols: number;
  maxGridRows: number;
  onToggle: (panel: ToolbarPanel) => void;
  onLayout: (mode: LayoutMode, max?: number) => void;
  // The panels this build can show; the toggle of any other one is not drawn, so no button lights up
  // and shows nothing.
  available: ReadonlySet<ToolbarPanel>;
}

const LAYOUT_ICON: Record<LayoutMode, WorkspaceIconName> = { tab: 'layoutTab', grid: 'layoutGrid', 'grid-column': 'layoutGridColumn' };

function keepInside(x: number, y: number, w: number, h: number): { left: number; top: number } {
  return {
    left: Math.max(WINDOW_MARGIN_PX, Math.min(x, window.innerWidth - w - WINDOW_MARGIN_PX)),
    top: Math.max(WINDOW_MARGIN_PX, Math.min(y, window.innerHeight - h - WINDOW_MARGIN_PX)),
  };
}

function LayoutMenu(p: WorkspaceToolbarProps & { top: number; onDone: () => void }) {
  const { t } = useTranslation();
  const ref = useRef<HTMLDivElement>(null);
  const [sub, setSub] = useState<{ mode: 'grid' | 'grid-column'; top: number } | null>(null);
  const onDone = useRef(p.onDone);
  onDone.current = p.onDone;
  useFocusHomeOnClose();
  useEffect(() => {
    const down = (e: MouseEvent) => {
      const target = e.target as Element;
      if (ref.current?.contains(target) || target.closest?.('[data-testid="toolbar-layout"]')) return;
      onDone.current();
    };
    document.addEventListener('mousedown', down, true);
    return () => document.removeEventListener('mousedown', down, true);
  }, []);
  const menuPlace = keepInside(MENU_LEFT_PX, p.top, 180, 110);
  const entry = (mode: LayoutMode, label: string) => (
    <div
      key={mode}
      role="menuitem"
      className={`bq-menu-row${p.layoutMode === mode ? ' open' : ''}`}
      data-testid={`layout-${mode}`}
      onMouseEnter={(e) => setSub(mode === 'tab' ? null : { mode, top: e.currentTarget.getBoundingClientRect().top })}
      onClick={() => {
        if (mode === 'tab') {
          p.onLayout('tab');
          p.onDone();
        }
      }}
    >
      <span className="bq-menu-label">{label}</span>
      {mode !== 'tab' && <span className="bq-menu-submenu-icon">›</span>}
    </div>
  );
  const current = sub?.mode === 'grid' ? p.maxGridCols : p.maxGridRows;
  const subPlace = sub ? keepInside(menuPlace.left + 180, sub.top, 120, 170) : null;
  return (
    <div ref={ref}>
      <div className="bq-menu bq-layout-menu" role="menu" style={{ position: 'fixed', ...menuPlace, minWidth: 180 }}>
        {entry('tab', t('toolbar.layoutTab'))}
        {entry('grid', t('toolbar.layoutGridHorizontal'))}
        {entry('grid-column', t('toolbar.layoutGridVertical'))}
      </div>
      {sub && subPlace && (
        <div className="bq-menu bq-submenu" role="menu" style={{ position: 'fixed', ...subPlace, minWidth: 120 }} data-testid="layout-limits">
          <div className="bq-layout-limit-title">{sub.mode === 'grid' ? t('toolbar.maxCols') : t('toolbar.maxRows')}</div>
          {GRID_LIMITS.map((n) => (
            <div
              key={n}
              role="menuitem"
              className={`bq-menu-row${p.layoutMode === sub.mode && current === n ? ' open' : ''}`}
              data-testid={`layout-limit-${n}`}
              onClick={() => {
                p.onLayout(sub.mode, n);
                p.onDone();
              }}
            >
              <span className="bq-menu-label">{n}</span>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

export function WorkspaceToolbar(p: WorkspaceToolbarProps) {
  const { t } = useTranslation();
  const [menuTop, setMenuTop] = useState<number | null>(null);
  const toggle = (panel: ToolbarPanel, icon: WorkspaceIconName, title: string, pressed: boolean, testId: string) =>
    p.available.has(panel) && button(icon, title, pressed, () => p.onToggle(panel), testId);
  const button = (icon: WorkspaceIconName, title: string, pressed: boolean, onClick: (top: number) => void, testId: string) => (
    <button
      type="button"
      className={`bq-icon-button bq-toolbar-button${pressed ? ' active' : ''}`}
      title={title}
      aria-label={title}
      aria-pressed={pressed}
      data-testid={testId}
      onClick={(e) => onClick(e.currentTarget.getBoundingClientRect().top)}
    >
      <WorkspaceIcon name={icon} size={18} />
    </button>
  );
  return (
    <nav className="bq-toolbar" data-testid="workspace-toolbar">
      {toggle('session', 'sessionPanel', t('toolbar.toggleSessionPanel'), p.panels.session.open, 'toolbar-session')}
      {toggle('assistant', 'aiPanel', t('toolbar.aiPanel'), p.panels.assistant.open, 'toolbar-assistant')}
      {toggle('filePreview', 'filePreview', t('toolbar.filePreviewPanel'), p.panels.filePreview.open, 'toolbar-preview')}
      <span className="bq-toolbar-spacer" />
      {button(LAYOUT_ICON[p.layoutMode], t('toolbar.toggleLayout'), menuTop !== null, (top) => setMenuTop(menuTop === null ? top - MENU_LIFT_PX : null), 'toolbar-layout')}
      {toggle('sshAgent', 'sshAgent', t('toolbar.sshAgent'), p.panels.sshAgent, 'toolbar-ssh-agent')}
      {toggle('settings', 'settings', t('toolbar.settings'), p.panels.settings, 'toolbar-settings')}
      {menuTop !== null && <LayoutMenu {...p} top={menuTop} onDone={() => setMenuTop(null)} />}
    </nav>
  );
}
