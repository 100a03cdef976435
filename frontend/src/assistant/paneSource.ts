// What the assistant reads of the workspace: a pane's type, shell, host, its terminal's lines and
// cursor, and the file panes' reported contexts.
import type { WorkspaceController } from '../workspace';
import type { AiRequestContext } from './conversation';
import { collectTerminalHistory, formatFilerContext } from './paneContext';

type TerminalLike = {
  buffer: { active: { length: number; baseY: number; cursorY: number; cursorX: number; getLine(i: number): { translateToString(trim?: boolean): string } | undefined } };
};

export function terminalOf(ws: WorkspaceController, paneId: number): TerminalLike | null {
  const view = ws.terminals.views.get(paneId) as unknown as { term?: TerminalLike } | undefined;
  return view?.term ?? null;
}

export function bufferLines(term: TerminalLike): string[] {
  const b = term.buffer.active;
  const out: string[] = [];
  for (let i = 0; i < b.length; i++) out.push(b.getLine(i)?.translateToString(true) ?? '');
  return out;
}

export function cursorOf(term: TerminalLike): { row: number; col: number; rowText: string } {
  const b = term.buffer.active;
  const row = b.baseY + b.cursorY;
  return { row, col: b.cursorX, rowText: b.getLine(row)?.translateToString(true) ?? '' };
}

export function historyOf(ws: WorkspaceController, paneId: number): string {
  const term = terminalOf(ws, paneId);
  return term ? collectTerminalHistory(bufferLines(term), historyLines(ws)) : '';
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
  if (!terminalOf(ws, paneId)) return null;
  return {
    history: historyOf(ws, paneId),
    shellType: info?.shellType || 'ssh',
    host: info?.host || null,
    conversation: [],
    label: labels.terminal,
  };
}
