// Where the input of a pane's view goes: to the pane itself, and for a broadcasting pane also to the
// other terminal panes whose own broadcast is off. Cursor and function keys are never broadcast.

export interface RoutingContext {
  activePaneId: number;
  broadcast: ReadonlySet<number>;
  paneIds: readonly number[];
  isTerminal: (paneId: number) => boolean;
}

export function isCursorOrFunctionKey(data: string): boolean {
  return data.startsWith('\x1b[') || data.startsWith('\x1bO');
}

// The panes that receive `data` typed in `source`, the source first; empty when the source is not active.
export function inputTargets(source: number, data: string, ctx: RoutingContext): number[] {
  if (source !== ctx.activePaneId) return [];
  if (isCursorOrFunctionKey(data) || !ctx.broadcast.has(source)) return [source];
  return [source, ...ctx.paneIds.filter((id) => id !== source && !ctx.broadcast.has(id) && ctx.isTerminal(id))];
}
