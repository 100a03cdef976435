// The close flow's view of the workspace.
import type { WorkspaceController } from '../workspaceController';
import { isFilerType } from '../types';
import type { CloseFlowHost } from './closeFlow';

export function workspaceHost(ws: WorkspaceController): CloseFlowHost {
  const pane = (id: number) => ws.state.panes.get(id);
  return {
    isFilePane: (id) => isFilerType(pane(id)?.type),
    hostAlias: (id) => pane(id)?.host || pane(id)?.name || String(id),
    paneName: (id) => pane(id)?.name || String(id),
    isLogSaved: (id) => ws.terminals.logSaved.get(id) === true,
    logStoppedAfter: (id) => ws.state.logLosses.get(id)?.loggedBytes,
    markLogSaved: async (id) => {
      await ws.terminals.refreshLogSize(id);
      ws.terminals.logSaved.set(id, true);
    },
    confirmOnClose: () => ws.settings?.confirm_on_close_pane ?? true,
    closePanes: (ids) => ws.closePanesPlainly(ids),
    saveLogFailed: (reason) => ws.reportFailure('saveLog', reason),
  };
}
