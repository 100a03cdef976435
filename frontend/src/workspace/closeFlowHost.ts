// The workspace as the close flow sees it.
import type { CloseFlowHost } from './closeFlow/closeFlow';
import { isFilerType } from './types';
import type { WorkspaceController } from './workspaceController';

export function closeFlowHostOf(c: WorkspaceController): CloseFlowHost {
  const pane = (id: number) => c.state.panes.get(id);
  return {
    isFilePane: (id) => isFilerType(pane(id)?.type),
    hostAlias: (id) => pane(id)?.host || pane(id)?.name || String(id),
    paneName: (id) => pane(id)?.name || String(id),
    isLogSaved: (id) => c.terminals.logSaved.get(id) === true,
    markLogSaved: async (id) => {
      await c.terminals.refreshLogSize(id);
      c.terminals.logSaved.set(id, true);
    },
    confirmOnClose: () => c.settings?.confirm_on_close_pane ?? true,
    closePanes: (ids) => c.closePanesPlainly(ids),
  };
}
