// The workspace's rendered state: one immutable snapshot, replaced on every change, read by the
// components through useSyncExternalStore. Terminal views and output never pass through here.
import { useSyncExternalStore } from 'react';
import type { StateCell } from '../common';
import { defaultTrackSizes, DEFAULT_MAX_GRID } from './gridGeometry';
import type { GridConfig, LayoutMode, PaneStatus, PaneType } from './types';

export const NEW_PANE_COLOR = '#569cd6';
export const DEFAULT_PANE_COLOR = '#4ec9b0';

export interface PaneInfo {
  type: PaneType;
  host: string;
  shellType: string;
  // Empty until the terminal view has started and named the pane.
  name: string;
  baseName: string;
  color?: string;
  preferredNumber?: number;
}

export interface SearchState {
  open: boolean;
  query: string;
  caseSensitive: boolean;
  regex: boolean;
  result: { resultIndex: number; resultCount: number } | null;
}

export const CLOSED_SEARCH: SearchState = Object.freeze({ open: false, query: '', caseSensitive: false, regex: false, result: null });

export type DockPanelId = 'session' | 'assistant' | 'filePreview';
export type DockSide = 'left' | 'right';

export interface DockPanelState {
  open: boolean;
  pinned: boolean;
  side: DockSide;
}

export interface PanelsState {
  session: DockPanelState;
  assistant: DockPanelState;
  filePreview: DockPanelState;
  settings: boolean;
  sshAgent: boolean;
}

export type ClipboardErrorKind = 'copy' | 'read';

export interface WorkspaceState {
  gridConfig: GridConfig | null;
  layoutMode: LayoutMode;
  maxGridCols: number;
  maxGridRows: number;
  colSizes: number[];
  rowSizes: number[];
  activePaneId: number;
  panes: ReadonlyMap<number, PaneInfo>;
  statuses: ReadonlyMap<number, PaneStatus>;
  newOutput: ReadonlySet<number>;
  broadcast: ReadonlySet<number>;
  search: ReadonlyMap<number, SearchState>;
  panels: PanelsState;
  clipboardError: ClipboardErrorKind | null;
  // Why a pane's program did not get the input last sent to it (the backend's reason), shown on the
  // pane until it takes input again or the user dismisses it.
  inputErrors: ReadonlyMap<number, string>;
  // Panes that got only part of a paste (a piece was refused), until the user dismisses the note.
  pasteCuts: ReadonlySet<number>;
  // Panes whose log stopped because writing it failed, for as long as the pane lives; the note on
  // the pane shows until the user dismisses it.
  logLosses: ReadonlyMap<number, LogLossNote>;
  // A command the user started that failed (saving a log, opening or closing a pane): what was
  // attempted and the backend's reason, shown until the user dismisses it.
  failure: CommandFailure | null;
  // The pane for which the assistant's one-line request dialog is open.
  llmInputFor: number | null;
  // The file panes' shared clipboard of paths; its shape belongs to the file panes.
  filerClipboard: unknown;
  // The connection to the program behind the page is lost: every pane shows as dead and takes no keys.
  backendLost: boolean;
}

// The layout part of the state, as the session and the live workspace's description keep it.
export type WorkspaceLayout = Pick<WorkspaceState, 'layoutMode' | 'maxGridCols' | 'maxGridRows' | 'colSizes' | 'rowSizes' | 'activePaneId'>;

export function layoutOf(s: WorkspaceState): WorkspaceLayout {
  const { layoutMode, maxGridCols, maxGridRows, colSizes, rowSizes, activePaneId } = s;
  return { layoutMode, maxGridCols, maxGridRows, colSizes, rowSizes, activePaneId };
}

export interface LogLossNote {
  loggedBytes: number;
  reason: string;
  dismissed: boolean;
}

export type FailedAction = 'saveLog' | 'openPane' | 'closePane';
export interface CommandFailure {
  action: FailedAction;
  reason: string;
}

export function initialState(panels: PanelsState): WorkspaceState {
  return {
    gridConfig: null,
    layoutMode: 'tab',
    maxGridCols: DEFAULT_MAX_GRID,
    maxGridRows: DEFAULT_MAX_GRID,
    colSizes: defaultTrackSizes(),
    rowSizes: defaultTrackSizes(),
    activePaneId: 0,
    panes: new Map(),
    statuses: new Map(),
    newOutput: new Set(),
    broadcast: new Set(),
    search: new Map(),
    panels,
    clipboardError: null,
    inputErrors: new Map(),
    pasteCuts: new Set(),
    logLosses: new Map(),
    failure: null,
    llmInputFor: null,
    filerClipboard: null,
    backendLost: false,
  };
}

export function useCell<S>(cell: StateCell<S>): S {
  return useSyncExternalStore(cell.subscribe, cell.get, cell.get);
}

// Copy-on-write helpers for the maps and sets of the snapshot.
export function withEntry<K, V>(m: ReadonlyMap<K, V>, k: K, v: V): Map<K, V> {
  const out = new Map(m);
  out.set(k, v);
  return out;
}

export function withoutKeys<K, V>(m: ReadonlyMap<K, V>, keys: Iterable<K>): Map<K, V> {
  const out = new Map(m);
  for (const k of keys) out.delete(k);
  return out;
}

export function toggled<T>(s: ReadonlySet<T>, v: T, on: boolean): ReadonlySet<T> {
  if (s.has(v) === on) return s;
  const out = new Set(s);
  if (on) out.add(v);
  else out.delete(v);
  return out;
}
