// What the assistant reads of the workspace: a pane's type, shell, host, its terminal's lines and
// cursor, and the file panes' reported contexts.
import type { WorkspaceController } from '../workspace';
import type { AiRequestContext } from './conversation';
import { collectTerminalHistory, formatFilerContext } from './paneContext';

export function historyOf(ws: WorkspaceController, paneId: number): string {
  const text = ws.terminals.paneText(paneId);
  return text ? collectTerminalHistory(text.lines(), historyLines(ws), text.cursor().row) : '';
}

export function historyLines(ws: WorkspaceController): number {
  return ws.settings?.llm_terminal_history_lines ?? 30;
}

export interface ContextLabels {
  filer: string;
  terminal: string;
}

// A pane's context for a request, or null when it has none to give.
export function paneContextOf(ws: WorkspaceController, paneId: number, labels: ContextLabels): AiRequestContext | null {
  const info = ws.state.panes.get(paneId);
  const type = info?.type ?? 'Terminal';
  if (type === 'SftpFiler' || type === 'LocalFiler') {
    const ctx = ws.filerContexts.get(paneId);
    if (!ctx) return null;
    return {
      history: formatFilerContext(ctx),
      shellType: info?.shellType || ctx.shellType || 'ssh',
      host: info?.host || ctx.host || null,
      conversation: [],
      label: labels.filer,
    };
  }
  if (!ws.terminals.paneText(paneId)) return null;
  return {
    history: historyOf(ws, paneId),
    shellType: info?.shellType || 'ssh',
    host: info?.host || null,
    conversation: [],
    label: labels.terminal,
  };
}
