// The pane area: a tab bar and one visible pane, or a grid of panes with splitters. Every cell stays
// mounted in the same parent whatever the layout, so a terminal's element is never moved or rebuilt;
// tab layout only hides the cells of the other panes (they keep their size, so they can be fitted).
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { cellPosition, computeGridGeometry, dragSplitter, splitterPositions, trackTemplate } from '../gridGeometry';
import { WelcomeScreen } from '../../shell';
import { useWorkspaceSlots } from '../slots';
import type { LogLossNote, WorkspaceState } from '../store';
import { isFilerType, type PaneStatus } from '../types';
import { useTranslation } from '../../i18n';
import type { WorkspaceController } from '../workspaceController';
import { PaneBar } from './PaneBar';
import type { MenuAnchor } from './PaneMenu';
import { TerminalSearchBar } from './TerminalSearchBar';

export interface PaneGridProps {
  s: WorkspaceState;
  controller: WorkspaceController;
  renamingPaneId: number | null;
  onRenameDone: (paneId: number, text: string | null) => void;
  onMenu: (anchor: MenuAnchor) => void;
}

// A file pane in a build without file panes: it says so and its status ends, instead of an empty
// body under a spinner that never stops.
function UnavailablePane({ paneId, onStatus }: { paneId: number; onStatus: (paneId: number, status: PaneStatus) => void }) {
  const { t } = useTranslation();
  const report = useRef(onStatus);
  report.current = onStatus;
  useEffect(() => report.current(paneId, 'Error'), [paneId]);
  return (
    <div className="bq-pane-unavailable" data-testid="pane-unavailable">
      {t('common.notAvailable')}
    </div>
  );
}

// Input the pane's program did not get, and why; on the pane, over its last lines. A paste cut short
// says so until dismissed, after the pane takes input again.
function InputError({ text, pasteCut, onDismiss }: { text: string | undefined; pasteCut: boolean; onDismiss: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="bq-pane-input-error" role="alert" data-testid="pane-input-error">
      <span>
        {pasteCut && <span data-testid="pane-paste-cut">{t('inputError.pasteCut')}</span>}
        {pasteCut && text ? ' ' : null}
        {text}
      </span>
      <button type="button" className="bq-pane-input-error-dismiss" aria-label={t('inputError.dismiss')} title={t('inputError.dismiss')} onClick={onDismiss}>
        ×
      </button>
    </div>
  );
}

// The pane's log could not be written whole: where it stops and why, until dismissed. The terminal
// itself goes on.
function LogLossNotice({ note, onDismiss }: { note: LogLossNote; onDismiss: () => void }) {
  const { t, i18n } = useTranslation();
  const bytes = note.loggedBytes.toLocaleString(i18n.language);
  return (
    <div className="bq-pane-input-error bq-pane-log-loss" role="alert" data-testid="pane-log-incomplete">
      <span>{t('logIncomplete.message', { bytes, reason: note.reason })}</span>
      <button type="button" className="bq-pane-input-error-dismiss" aria-label={t('inputError.dismiss')} title={t('inputError.dismiss')} onClick={onDismiss}>
        ×
      </button>
    </div>
  );
}

function PaneCell({ id, p, style, hidden }: { id: number; p: PaneGridProps; style: React.CSSProperties; hidden: boolean }) {
  const { s, controller: c } = p;
  const slots = useWorkspaceSlots();
  const info = s.panes.get(id);
  const terminals = c.terminals;
  const containerRef = useCallback((el: HTMLDivElement | null) => terminals.containerRef(id, el), [terminals, id]);
  const search = s.search.get(id);
  const inputError = s.inputErrors.get(id);
  const pasteCut = s.pasteCuts.has(id);
  const logLoss = s.logLosses.get(id);
  const isTab = s.layoutMode === 'tab';
  const Filer = slots.filerPane;
  const Overlay = slots.paneOverlay;
  return (
    <div
      className={`bq-pane-cell${s.activePaneId === id ? ' is-active' : ''}${hidden ? ' hidden' : ''}`}
      data-pane-id={id}
      data-testid="pane-cell"
      style={style}
    >
      {!isTab && <Bar id={id} p={p} />}
      {info && isFilerType(info.type) ? (
        <div className="bq-pane-body" onMouseDown={() => c.setActive(id)}>
          {Filer ? (
            <Filer
              paneId={id}
              paneType={info.type as 'SftpFiler' | 'LocalFiler'}
              shellType={info.shellType}
              host={info.host}
              onPaneStatusChange={(pid, status) => c.terminals.setStatus(pid, status)}
              clipboard={s.filerClipboard}
              onClipboardChange={(clip) => c.cell.set({ filerClipboard: clip })}
              onLlmContextChange={(pid, ctx) => c.filerContexts.set(pid, ctx)}
            />
          ) : (
            <UnavailablePane paneId={id} onStatus={(pid, status) => c.terminals.setStatus(pid, status)} />
          )}
        </div>
      ) : (
        <div className="bq-pane-body">
          {search?.open && (
            <TerminalSearchBar
              search={search}
              onChange={(q) => terminals.search.change(id, q)}
              onNext={() => terminals.search.findNext(id, false)}
              onPrevious={() => terminals.search.findNext(id, true)}
              onToggle={(w) => terminals.search.toggle(id, w)}
              onClose={() => {
                terminals.search.close(id);
                terminals.views.get(id)?.focus();
              }}
            />
          )}
          <div className="bq-terminal-host" ref={containerRef} data-testid="terminal-host" />
          {(inputError || pasteCut) && <InputError text={inputError} pasteCut={pasteCut} onDismiss={() => terminals.input.dismissInputNotes(id)} />}
          {logLoss && !logLoss.dismissed && !(inputError || pasteCut) && <LogLossNotice note={logLoss} onDismiss={() => terminals.dismissLogLoss(id)} />}
          {Overlay && <Overlay paneId={id} />}
        </div>
      )}
    </div>
  );
}

function Bar({ id, p }: { id: number; p: PaneGridProps }) {
  const { s, controller: c } = p;
  return (
    <PaneBar
      paneId={id}
      info={s.panes.get(id)}
      status={s.backendLost ? 'Disconnected' : s.statuses.get(id)}
      active={s.activePaneId === id}
      isTab={s.layoutMode === 'tab'}
      hasNewOutput={s.newOutput.has(id)}
      broadcastOn={s.broadcast.has(id)}
      searchOpen={s.search.get(id)?.open ?? false}
      renaming={p.renamingPaneId === id}
      onActivate={() => c.setActive(id)}
      onRenameDone={(text) => p.onRenameDone(id, text)}
      onBroadcastToggle={() => c.toggleBroadcast(id)}
      onSearch={() => c.toggleSearch(id)}
      onCounterpart={() => void c.openCounterpart(id)}
      onMenuButton={(button) => {
        const r = button.getBoundingClientRect();
        p.onMenu({ paneId: id, x: r.left, y: r.bottom, opener: button });
      }}
      onContextMenu={(at) => p.onMenu({ paneId: id, ...at })}
      onClose={() => c.closePane(id)}
    />
  );
}

function useSplitterDrag(c: WorkspaceController, area: React.RefObject<HTMLDivElement | null>) {
  return (which: 'colSizes' | 'rowSizes', count: number, h: number) => (e: ReactPointerEvent<HTMLDivElement>) => {
    const el = area.current;
    if (!el || e.button !== 0) return;
    e.preventDefault();
    const rect = el.getBoundingClientRect();
    const horizontal = which === 'colSizes';
    const start = horizontal ? e.clientX : e.clientY;
    const extent = horizontal ? rect.width : rect.height;
    const startSizes = c.state[which].slice();
    const body = document.body.style;
    const saved = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = horizontal ? 'col-resize' : 'row-resize';
    body.userSelect = 'none';
    const move = (ev: PointerEvent) => {
      const now = horizontal ? ev.clientX : ev.clientY;
      if (extent > 0) c.setTrackSizes(which, dragSplitter(startSizes, count, h, (now - start) / extent));
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      body.cursor = saved.cursor;
      body.userSelect = saved.userSelect;
      c.resizeEnd();
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };
}

export function PaneGrid(p: PaneGridProps) {
  const { s, controller: c } = p;
  const slots = useWorkspaceSlots();
  const { t } = useTranslation();
  const area = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<{ width?: number; height?: number }>({});
  const ids = s.gridConfig?.pane_ids ?? [];
  const isTab = s.layoutMode === 'tab';

  useEffect(() => {
    const el = area.current;
    if (!el) return;
    const ro = new ResizeObserver(() => {
      const r = el.getBoundingClientRect();
      setSize((old) => (old.width === r.width && old.height === r.height ? old : { width: r.width, height: r.height }));
      c.areaResized({ width: r.width, height: r.height });
    });
    ro.observe(el);
    return () => ro.disconnect();
  }, [c, ids.length > 0]);

  // Views are created for cells that appeared, before the page is painted, and only at the grid the
  // area's size gives: laid out before it is measured, a grid is one column wide, and a terminal that
  // took output at that width would lose the end of its cursor's line when its cell narrows (the
  // terminal leaves that line to the program to redraw, which a pass-phrase prompt never does).
  useLayoutEffect(() => {
    const el = area.current;
    if (el) {
      const r = el.getBoundingClientRect();
      if (r.width !== size.width || r.height !== size.height) {
        setSize({ width: r.width, height: r.height });
        return;
      }
    }
    c.terminals.createMissingViews();
  }, [c, s.gridConfig, s.panes, size]);

  const geometry = computeGridGeometry(ids.length, s.layoutMode, size, s.maxGridCols, s.maxGridRows);
  const drag = useSplitterDrag(c, area);
  if (ids.length === 0) {
    const Welcome = slots.welcome;
    return <div className="bq-pane-grid empty">{Welcome ? <Welcome /> : <WelcomeScreen hint={t('welcome.openHint')} />}</div>;
  }
  const style: React.CSSProperties = isTab
    ? { gridTemplateColumns: '1fr', gridTemplateRows: '1fr' }
    : { gridTemplateColumns: trackTemplate(s.colSizes, geometry.cols), gridTemplateRows: trackTemplate(s.rowSizes, geometry.rows) };
  return (
    <div className={`bq-pane-grid ${s.layoutMode}`} data-testid="pane-grid" data-layout={s.layoutMode}>
      {isTab && (
        <div className="bq-tab-bar" data-testid="tab-bar">
          {ids.map((id) => (
            <Bar key={id} id={id} p={p} />
          ))}
        </div>
      )}
      <div className="bq-pane-area" ref={area} style={style}>
        {ids.map((id, index) => {
          const pos = isTab ? { row: 0, col: 0 } : cellPosition(index, s.layoutMode, geometry);
          const hidden = isTab && id !== s.activePaneId;
          return <PaneCell key={id} id={id} p={p} hidden={hidden} style={{ gridRow: pos.row + 1, gridColumn: pos.col + 1 }} />;
        })}
        {!isTab &&
          splitterPositions(s.colSizes, geometry.cols).map((at, h) => (
            <div key={`c${h}`} className="bq-splitter vertical" data-testid="splitter-col" style={{ left: `${at * 100}%` }} onPointerDown={drag('colSizes', geometry.cols, h)} />
          ))}
        {!isTab &&
          splitterPositions(s.rowSizes, geometry.rows).map((at, h) => (
            <div key={`r${h}`} className="bq-splitter horizontal" data-testid="splitter-row" style={{ top: `${at * 100}%` }} onPointerDown={drag('rowSizes', geometry.rows, h)} />
          ))}
      </div>
    </div>
  );
}
