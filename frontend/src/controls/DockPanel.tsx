import type { ReactNode } from 'react';
import './controls.css';
import type { DockSide } from '../common';
import { AnchorIcon, CloseIcon, DockLeftIcon, DockRightIcon } from './icons';
import { useDockPanelWidth } from './useDockPanelWidth';

export interface DockPanelProps {
  title: string;
  side: DockSide;
  pinned: boolean;
  // Laid out as if pinned (the pin button still shows `pinned`).
  docked?: boolean;
  initialWidth: number;
  widthStorageKey?: string;
  hidden?: boolean;
  actions?: ReactNode;
  children?: ReactNode;
  sideTitle: string;
  pinTitle: string;
  closeTitle: string;
  onSideToggle: () => void;
  onPinToggle: () => void;
  onClose: () => void;
  dataScreenshot?: string;
}

// A side panel, pinned beside the workspace or floating over it. It never changes its own side,
// pinning or visibility: the header buttons only tell the caller.
export function DockPanel(p: DockPanelProps) {
  const { width, handleResizeStart } = useDockPanelWidth(p.initialWidth, p.widthStorageKey, p.side);
  const SideIcon = p.side === 'left' ? DockLeftIcon : DockRightIcon;
  return (
    <aside
      className={`bq-dock ${p.side} ${p.pinned || p.docked ? 'pinned' : 'floating'}`}
      style={{ width, display: p.hidden ? 'none' : undefined }}
      aria-label={p.title}
      data-screenshot={p.dataScreenshot}
    >
      <div className="bq-dock-header">
        <span className="bq-dock-title">{p.title}</span>
        <span className="bq-dock-actions">
          {p.actions}
          <button type="button" className="bq-icon-button" title={p.sideTitle} aria-label={p.sideTitle} onClick={p.onSideToggle}>
            <SideIcon />
          </button>
          <button
            type="button"
            className={`bq-icon-button${p.pinned ? ' active' : ''}`}
            title={p.pinTitle}
            aria-label={p.pinTitle}
            aria-pressed={p.pinned}
            onClick={p.onPinToggle}
          >
            <AnchorIcon />
          </button>
          <button type="button" className="bq-icon-button" title={p.closeTitle} aria-label={p.closeTitle} onClick={p.onClose}>
            <CloseIcon />
          </button>
        </span>
      </div>
      <div className="bq-dock-body">{p.children}</div>
      <div className="bq-dock-handle" role="separator" aria-orientation="vertical" onMouseDown={handleResizeStart} />
    </aside>
  );
}
