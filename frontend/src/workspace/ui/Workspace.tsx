// The workspace: toolbar, docked panels, the pane area, the layer that closes floating panels, the
// pane menu, the clipboard error dialog and the dialog that says a command the user started failed. The panels and dialogs of other areas come from slots.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from '../../i18n';
import { ConfirmDialog } from '../../controls';
import { setWorkspaceController, type WorkspaceViewProps } from '../../shell';
import { failureText, returnFocusHome, setFocusHome } from '../../common';
import { useWorkspaceSlots, type DockSlotProps, type WorkspaceSlots } from '../slots';
import type { ToolbarPanel } from '../panels';
import { DEFAULT_PANE_COLOR, useCell, type DockPanelId } from '../store';
import type { WorkspaceController } from '../workspaceController';
import { PaneGrid } from './PaneGrid';
import { PaneColorPicker, PaneMenu, type MenuAnchor } from './PaneMenu';
import { WorkspaceToolbar } from './WorkspaceToolbar';
import './workspace.css';

export interface WorkspaceProps extends WorkspaceViewProps {
  controller: WorkspaceController;
}

// Keeps the controller and the shell in step: the shell's grid and restored session come in, the
// workspace's grid changes and start view go out, and the shell's shortcuts reach the controller.
function useShellBinding(c: WorkspaceController, p: WorkspaceProps, sessionPanelLoaded: boolean): void {
  const applied = useRef<WorkspaceViewProps['restoredSession']>(null);
  const adopted = useRef<WorkspaceViewProps['liveWorkspace']>(null);
  const onGrid = useRef(p.onGridConfigChange);
  onGrid.current = p.onGridConfigChange;
  useLayoutEffect(() => {
    c.onGridChange = (g) => onGrid.current(g);
    return () => {
      c.onGridChange = null;
    };
  }, [c]);
  useLayoutEffect(() => {
    const r = p.restoredSession;
    const live = p.liveWorkspace;
    if (live && live !== adopted.current) {
      adopted.current = live;
      c.adoptLiveWorkspace(live, p.gridConfig);
    } else if (r && r !== applied.current) {
      applied.current = r;
      if (!c.isRestoredEarly(r)) c.applyRestoredSession(r.panes, r.layout, p.gridConfig);
    } else {
      c.setGridConfig(p.gridConfig, true);
    }
  }, [c, p.gridConfig, p.restoredSession, p.liveWorkspace]);
  useEffect(() => setWorkspaceController(c.shellController()), [c]);
  useEffect(() => {
    if (p.settings) c.setSettings(p.settings);
  }, [c, p.settings]);
  const s = useCell(c.cell);
  const inStartView = (s.gridConfig?.pane_ids.length ?? 0) === 0 && s.panels.session.open && !sessionPanelLoaded;
  const onStart = useRef(p.onStartViewChange);
  onStart.current = p.onStartViewChange;
  useEffect(() => onStart.current(inStartView), [inStartView]);
}

// The toolbar's panels that this build can show: the session panel always (the local shells stand in
// for it), the others when their area has plugged in.
function availablePanels(slots: Partial<WorkspaceSlots>): ReadonlySet<ToolbarPanel> {
  const shown: ToolbarPanel[] = ['session'];
  if (slots.assistantPanel) shown.push('assistant');
  if (slots.filePreviewPanel) shown.push('filePreview');
  if (slots.sshAgentDialog) shown.push('sshAgent');
  if (slots.settingsDialog) shown.push('settings');
  return new Set(shown);
}

export function Workspace(props: WorkspaceProps) {
  const c = props.controller;
  const s = useCell(c.cell);
  const { t } = useTranslation();
  const slots = useWorkspaceSlots();
  const [menu, setMenu] = useState<MenuAnchor | null>(null);
  const [colorAt, setColorAt] = useState<MenuAnchor | null>(null);
  const [renaming, setRenaming] = useState<number | null>(null);
  const layer = useRef<HTMLDivElement>(null);
  const slotsHaveSessionPanel = !!slots.sessionPanel;
  const [sessionLoaded, setSessionLoaded] = useState(false);
  useShellBinding(c, props, sessionLoaded || !slotsHaveSessionPanel);
  useEffect(() => c.terminals.listen(), [c]);
  useEffect(() => setFocusHome(() => c.terminals.focusActive()), [c]);

  const dockProps = (id: DockPanelId): DockSlotProps => ({
    pinned: s.panels[id].pinned,
    side: s.panels[id].side,
    onPinToggle: () => c.setDockPanel(id, { pinned: !s.panels[id].pinned }),
    onSideToggle: () => c.setDockPanel(id, { side: s.panels[id].side === 'left' ? 'right' : 'left' }),
    onClose: () => c.togglePanel(id, false),
  });

  const docks: Array<{ id: DockPanelId; node: ReactNode }> = [];
  // With no pane the session panel stands beside the welcome view, which says how to open one; a
  // floating panel closes once a pane opened from it is there.
  const noPanes = (s.gridConfig?.pane_ids.length ?? 0) === 0;
  const Session = slots.sessionPanel;
  if (s.panels.session.open && Session) {
    const props = { ...dockProps('session'), docked: noPanes };
    const open = {
      onOpenSsh: (h: string) => void c.openFromSessionPanel(() => c.openSsh(h)),
      onOpenLocal: (sh: string) => void c.openFromSessionPanel(() => c.openLocal(sh)),
      onOpenFiler: (target: string, kind: 'sftp' | 'local') => void c.openFromSessionPanel(() => c.openFiler(target, kind)),
    };
    docks.push({
      id: 'session',
      node: <Session {...props} {...open} onInitialLoadComplete={() => setSessionLoaded(true)} />,
    });
  }
  const Assistant = slots.assistantPanel;
  if (s.panels.assistant.open && Assistant) docks.push({ id: 'assistant', node: <Assistant {...dockProps('assistant')} activePaneId={s.activePaneId} /> });
  const Preview = slots.filePreviewPanel;
  if (s.panels.filePreview.open && Preview) docks.push({ id: 'filePreview', node: <Preview {...dockProps('filePreview')} activePaneId={s.activePaneId} /> });
  const side = (which: 'left' | 'right') => docks.filter((d) => s.panels[d.id].side === which).map((d) => <div key={d.id} className="bq-dock-slot">{d.node}</div>);

  // A click on the layer closes the floating panels; over a pane it also makes that pane active.
  const floating = (['session', 'assistant'] as const).filter((id) => s.panels[id].open && !s.panels[id].pinned && (id === 'session' ? !noPanes : !!Assistant));
  const previewFloating = s.panels.filePreview.open && !s.panels.filePreview.pinned && !!Preview;
  const onLayer = (e: React.MouseEvent) => {
    // The press closes the floating panel and lands on the pane under it: typing goes there next.
    e.preventDefault();
    returnFocusHome(true);
    if (floating.length > 0) {
      for (const id of floating) c.togglePanel(id, false);
      const el = layer.current;
      if (el) el.style.pointerEvents = 'none';
      const under = document.elementFromPoint(e.clientX, e.clientY)?.closest('[data-pane-id]');
      if (el) el.style.pointerEvents = '';
      const id = under ? Number(under.getAttribute('data-pane-id')) : NaN;
      if (Number.isInteger(id)) c.setActive(id);
    } else if (previewFloating) {
      c.togglePanel('filePreview', false);
    }
  };

  const Settings = slots.settingsDialog;
  const Agent = slots.sshAgentDialog;
  const LlmInput = slots.llmInputDialog;
  return (
    <div className="bq-workspace" data-testid="workspace">
      <WorkspaceToolbar
        panels={s.panels}
        layoutMode={s.layoutMode}
        maxGridCols={s.maxGridCols}
        maxGridRows={s.maxGridRows}
        onToggle={(p) => c.togglePanel(p)}
        onLayout={(mode, max) => c.setLayout(mode, max)}
        available={availablePanels(slots)}
      />
      <div className="bq-workspace-body">
        {side('left')}
        <div className="bq-workspace-main">
          <PaneGrid
            s={s}
            controller={c}
            renamingPaneId={renaming}
            onRenameDone={(id, text) => {
              setRenaming(null);
              if (text !== null) c.rename(id, text);
            }}
            onMenu={(a) => setMenu((cur) => (cur && cur.paneId === a.paneId ? null : a))}
          />
          {(floating.length > 0 || previewFloating) && <div ref={layer} className="bq-float-layer" data-testid="float-layer" onMouseDown={onLayer} />}
        </div>
        {side('right')}
      </div>
      {menu && (
        <PaneMenu
          anchor={menu}
          controller={c}
          onClose={() => setMenu(null)}
          onRename={(id) => setRenaming(id)}
          onChangeColor={(a) => setColorAt(a)}
        />
      )}
      {colorAt && (
        <PaneColorPicker
          anchor={colorAt}
          current={s.panes.get(colorAt.paneId)?.color ?? DEFAULT_PANE_COLOR}
          onPick={(color) => c.setColor(colorAt.paneId, color)}
          onClose={() => setColorAt(null)}
        />
      )}
      <ConfirmDialog
        isOpen={s.clipboardError !== null}
        title={t('common.error')}
        message={s.clipboardError ? t(`clipboardErrors.${s.clipboardError}`) : ''}
        confirmText={t('common.ok')}
        showCancel={false}
        onConfirm={() => c.cell.set({ clipboardError: null })}
        onCancel={() => c.cell.set({ clipboardError: null })}
      />
      <ConfirmDialog
        isOpen={s.failure !== null}
        title={t('common.error')}
        message={<span data-testid="workspace-failure">{s.failure ? t(`commandFailed.${s.failure.action}`, { reason: failureText(s.failure.reason, t) }) : ''}</span>}
        confirmText={t('common.ok')}
        showCancel={false}
        onConfirm={() => c.dismissFailure()}
        onCancel={() => c.dismissFailure()}
      />
      {s.panels.settings && Settings && <Settings onClose={() => c.togglePanel('settings', false)} />}
      {s.panels.sshAgent && Agent && <Agent onClose={() => c.togglePanel('sshAgent', false)} />}
      {s.llmInputFor !== null && LlmInput && <LlmInput paneId={s.llmInputFor} onClose={() => c.cell.set({ llmInputFor: null })} />}
    </div>
  );
}
