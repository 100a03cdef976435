// A pane's bar (and, in tab layout, its tab): status, name with inline rename, and the pane buttons.
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { useTranslation } from '../../i18n';
import { DEFAULT_PANE_COLOR, type PaneInfo } from '../store';
import { isFilerType, type PaneStatus } from '../types';
import { WorkspaceIcon, type WorkspaceIconName } from './WorkspaceIcon';

export interface PaneBarProps {
  paneId: number;
  info: PaneInfo | undefined;
  status: PaneStatus | undefined;
  active: boolean;
  isTab: boolean;
  hasNewOutput: boolean;
  broadcastOn: boolean;
  searchOpen: boolean;
  renaming: boolean;
  onActivate: () => void;
  onRenameDone: (text: string | null) => void;
  onBroadcastToggle: () => void;
  onSearch: () => void;
  onCounterpart: () => void;
  onMenuButton: (button: HTMLElement) => void;
  onContextMenu: (at: { x: number; y: number }) => void;
  onClose: () => void;
}

function StatusIcon({ status, color, filer, pulse }: { status: PaneStatus; color: string; filer: boolean; pulse: boolean }) {
  switch (status) {
    case 'Connecting':
      return <span className="bq-pane-status connecting" data-status={status} />;
    case 'Error':
      return (
        <span className="bq-pane-status error" data-status={status}>
          !
        </span>
      );
    case 'Disconnected':
      return <span className="bq-pane-status disconnected" data-status={status} style={{ borderColor: color }} />;
    default:
      return (
        <span className={`bq-pane-status connected${pulse ? ' pulse' : ''}`} data-status={status} style={{ color }}>
          {filer ? '■' : '●'}
        </span>
      );
  }
}

function BarButton(p: { icon: WorkspaceIconName; title: string; pressed?: boolean; onClick: (e: MouseEvent<HTMLButtonElement>) => void; testId: string }) {
  return (
    <button
      type="button"
      className={`bq-icon-button bq-pane-button${p.pressed ? ' active' : ''}`}
      title={p.title}
      aria-label={p.title}
      aria-pressed={p.pressed}
      data-testid={p.testId}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={p.onClick}
    >
      <WorkspaceIcon name={p.icon} />
    </button>
  );
}

function RenameField({ initial, onDone }: { initial: string; onDone: (text: string | null) => void }) {
  const [text, setText] = useState(initial);
  const ref = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  const finish = (value: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(value);
  };
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  return (
    <input
      ref={ref}
      className="bq-pane-rename"
      data-testid="pane-rename"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onMouseDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.nativeEvent.isComposing) return;
        if (e.key === 'Enter') finish(text.trim() === '' ? null : text.trim());
        else if (e.key === 'Escape') finish(null);
      }}
      onBlur={() => finish(null)}
    />
  );
}

// Scrolls the tab strip, and only it, so that the whole tab shows.
function scrollStripTo(tab: HTMLElement): void {
  const strip = tab.parentElement;
  if (!strip) return;
  const t = tab.getBoundingClientRect();
  const s = strip.getBoundingClientRect();
  if (t.left < s.left) strip.scrollLeft -= s.left - t.left;
  else if (t.right > s.right) strip.scrollLeft += Math.min(t.right - s.right, t.left - s.left);
}

export function PaneBar(p: PaneBarProps) {
  const { t } = useTranslation();
  const filer = isFilerType(p.info?.type);
  const color = p.info?.color ?? DEFAULT_PANE_COLOR;
  const status = p.status ?? 'Connecting';
  const name = p.info?.name || String(p.paneId);
  const bar = useRef<HTMLDivElement>(null);
  // The tab being worked in is on screen: a strip too long for the window scrolls to it whenever it
  // becomes the active one (a new pane, a click, a key), with its close button whole, and again when
  // a tab or the strip changes size (a status drawn, a name changed, the window resized).
  useEffect(() => {
    const tab = bar.current;
    if (!p.isTab || !p.active || !tab) return undefined;
    scrollStripTo(tab);
    if (typeof ResizeObserver === 'undefined') return undefined;
    const watch = new ResizeObserver(() => scrollStripTo(tab));
    const strip = tab.parentElement;
    if (strip) for (const el of [strip, ...strip.children]) watch.observe(el);
    else watch.observe(tab);
    return () => watch.disconnect();
  }, [p.isTab, p.active]);
  return (
    <div
      ref={bar}
      className={`bq-pane-bar${p.active ? ' is-active' : ''}${p.isTab ? ' tab' : ''}`}
      data-testid={p.isTab ? 'pane-tab' : 'pane-bar'}
      data-pane-id={p.paneId}
      onMouseDown={(e) => {
        if (e.button === 0) p.onActivate();
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        p.onContextMenu({ x: e.clientX, y: e.clientY });
      }}
    >
      <StatusIcon status={status} color={color} filer={filer} pulse={p.isTab && p.hasNewOutput} />
      {p.renaming ? (
        <RenameField initial={p.info?.name ?? ''} onDone={p.onRenameDone} />
      ) : (
        <span className={`bq-pane-name${status === 'Disconnected' ? ' error' : ''}`} data-testid="pane-name" title={name}>
          {name}
        </span>
      )}
      <span className="bq-pane-buttons">
        {!filer && (
          <>
            <BarButton icon="broadcast" testId="pane-broadcast" title={t('paneBar.broadcastInput')} pressed={p.broadcastOn} onClick={p.onBroadcastToggle} />
            <BarButton icon="search" testId="pane-search" title={t('paneBar.search')} pressed={p.searchOpen} onClick={p.onSearch} />
            <BarButton icon="folder" testId="pane-files" title={t('paneBar.fileBrowserButton')} onClick={p.onCounterpart} />
          </>
        )}
        {filer && <BarButton icon="terminal" testId="pane-terminal" title={t('paneBar.terminalButton')} onClick={p.onCounterpart} />}
        <BarButton
          icon="more"
          testId="pane-more"
          title={t('paneBar.moreOptions')}
          onClick={(e) => p.onMenuButton(e.currentTarget)}
        />
        <BarButton icon="close" testId="pane-close" title={t('paneBar.closePane')} onClick={p.onClose} />
      </span>
    </div>
  );
}
