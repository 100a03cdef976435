// The session panel: the host tree beside the local shells, in the workspace's dock. Everything it
// changes goes through the backend's commands; after each change it reads the whole tree again. The
// panel's state and flows live in its SessionPanelStore; the views here only draw them.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from '../i18n';
import type { SessionPanelSlotProps } from '../workspace';
import { DockPanel } from './dialogParts';
import { PanelBanners } from './PanelBanners';
import { PanelDialogs } from './PanelDialogs';
import { SessionPanelStore } from './panelStore';
import { SessionTree } from './SessionTree';
import { SortMenuButton } from './SortMenuButton';
import { sessionStore } from './store';
import { TreeMenu } from './TreeMenu';
import type { SortChoice } from './view';
import './sessions.css';

const PANEL_WIDTH_KEY = 'brisquel:session-panel-width';

export function SessionPanel(p: SessionPanelSlotProps) {
  const { t } = useTranslation();
  const [store] = useState(() => new SessionPanelStore());
  const state = useSyncExternalStore(store.subscribe, store.get);
  const tree = useSyncExternalStore(sessionStore.subscribe, sessionStore.snapshot);
  const treeRef = useRef<HTMLDivElement>(null);
  const onLoaded = useRef(p.onInitialLoadComplete);
  onLoaded.current = p.onInitialLoadComplete;

  useEffect(() => store.attach(() => onLoaded.current()), [store]);

  const reordering = state.reorder !== null;
  return (
    <DockPanel
      title={t('sessionPanel.headerTitle')}
      side={p.side}
      pinned={p.pinned}
      docked={p.docked}
      initialWidth={260}
      widthStorageKey={PANEL_WIDTH_KEY}
      sideTitle={t(p.side === 'left' ? 'dockPanel.moveRight' : 'dockPanel.moveLeft')}
      pinTitle={t('sessionPanel.pin')}
      closeTitle={t('sessionPanel.close')}
      onSideToggle={p.onSideToggle}
      onPinToggle={p.onPinToggle}
      onClose={p.onClose}
      dataScreenshot="session-panel"
      actions={
        <>
          <SortMenuButton sort={state.sort} disabled={reordering} onChange={(s: SortChoice) => store.setSort(s)} />
          <button type="button" className={`bq-icon-button${reordering ? ' active' : ''}`} aria-pressed={reordering} title={t('sessionPanel.reorder.button')} aria-label={t('sessionPanel.reorder.button')} disabled={reordering} onClick={() => store.startReorder()}>
            ⇅
          </button>
        </>
      }
    >
      <div className="bq-session-panel" data-testid="session-panel">
        <PanelBanners store={store} state={state} loadError={tree.loadError} notes={tree.notes} />
        <SessionTree store={store} state={state} items={tree.items} open={p} treeRef={treeRef} />
      </div>
      <TreeMenu store={store} menu={state.menu} open={p} />
      <PanelDialogs store={store} state={state} tree={tree} treeRef={treeRef} />
    </DockPanel>
  );
}
