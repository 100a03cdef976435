// The context menu and the toolbar are built from the actions registered here, in a fixed order. The
// flows that act on entries (open a file, new entries, clipboard, delete, rename, properties,
// transfers) register theirs from their own files, so an item appears once its flow exists.
import { useSyncExternalStore, type ComponentType } from 'react';
import { StateCell } from '../common';
import type { FilerPaneModel } from './paneModel';
import type { TransferStore } from './transferStore';
import type { FilerClipboard, FilerTreeNode } from './types';

export type FilerActionId = 'open' | 'touch' | 'mkdir' | 'copy' | 'cut' | 'paste' | 'delete' | 'rename' | 'properties' | 'upload' | 'download';

// What a flow gets of the pane it runs in.
export interface FilerPaneApi {
  model: FilerPaneModel;
  transfers: TransferStore;
  clipboard: FilerClipboard | null;
  setClipboard: (clipboard: FilerClipboard | null) => void;
}

export interface FilerActionContext {
  pane: FilerPaneApi;
  // The row the context menu was opened on; null for the toolbar, a key, or the empty list area.
  row: FilerTreeNode | null;
  // Where the invoking element stands (the toolbar button), for a flow that opens its own menu.
  anchor?: { x: number; y: number; opener?: HTMLElement } | null;
}

type Translate = (key: string) => string;

export interface FilerAction {
  id: FilerActionId;
  // Translation key of the menu item and of the toolbar button's tooltip.
  label: string;
  icon?: ComponentType;
  shortcut?: string;
  danger?: boolean;
  // Whether the context menu shows the item (always, when absent).
  inMenu?: (ctx: FilerActionContext) => boolean;
  // The toolbar button; no button when absent.
  toolbar?: { title: (ctx: FilerActionContext, t: Translate) => string; enabled: (ctx: FilerActionContext) => boolean };
  run: (ctx: FilerActionContext) => unknown;
}

// The groups of the context menu and of the toolbar, separated where one group ends.
export const MENU_GROUPS: FilerActionId[][] = [['open'], ['touch', 'mkdir'], ['copy', 'cut', 'paste'], ['delete', 'rename'], ['properties'], ['upload', 'download']];
export const TOOLBAR_GROUPS: FilerActionId[][] = [['touch', 'mkdir'], ['copy', 'cut', 'paste'], ['delete', 'rename'], ['properties'], ['upload', 'download']];

const actions = new Map<FilerActionId, FilerAction>();
// Counts the registrations, so that a reader re-renders after each.
const version = new StateCell(0);

export function registerFilerAction(action: FilerAction): void {
  actions.set(action.id, action);
  version.replace(version.get() + 1);
}

// Re-renders the caller when an action is registered.
export function useFilerActionsVersion(): number {
  return useSyncExternalStore(version.subscribe, version.get, version.get);
}

// The actions of each group that apply, with empty groups left out.
export function actionGroups(groups: FilerActionId[][], keep: (a: FilerAction) => boolean): FilerAction[][] {
  return groups.map((g) => g.map((id) => actions.get(id)).filter((a): a is FilerAction => a !== undefined && keep(a))).filter((g) => g.length > 0);
}

// Runs a registered action when it may run in this context (a key's shortcut); false when none ran.
export function runFilerAction(id: FilerActionId, ctx: FilerActionContext): boolean {
  const a = actions.get(id);
  if (!a) return false;
  if (a.toolbar ? !a.toolbar.enabled(ctx) : a.inMenu && !a.inMenu(ctx)) return false;
  void Promise.resolve(a.run(ctx)).catch((e: unknown) => console.error(`[FilerPane] ${id} failed:`, String(e)));
  return true;
}
