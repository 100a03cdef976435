// Command suggestions for the active terminal pane: follows the typed line, asks after a quiet
// delay, drops answers that no longer fit, and writes the chosen one back. One instance per page.
import { errorText, invoke } from '../bridge';
import { DisposableStore, Emitter } from '../common';
import type { WorkspaceController } from '../workspace';
import './commands';
import type { LlmAutocompleteSuggestion } from './commands';
import {
  codePointsBefore,
  EMPTY_LINE,
  rereadFromScreen,
  scanAlternateScreen,
  suggestionWrite,
  trackInput,
  type TrackedLine,
} from './inputTracker';
import { historyOf } from './paneSource';

const MAX_SHOWN = 5;
// A chosen suggestion is typed into the shell. One longer than any command line a user would take
// from a list is not shown at all: cut short it would be another command. (The backend drops them
// too; this holds whatever answers the call.)
export const MAX_REPLACEMENT_CHARS = 2048;

export function usableSuggestions(list: LlmAutocompleteSuggestion[]): LlmAutocompleteSuggestion[] {
  return list.filter((s) => s.replacement.length <= MAX_REPLACEMENT_CHARS).slice(0, MAX_SHOWN);
}
const REREAD_MS = 50;
const TAIL_CHARS = 32;

export interface OverlayState {
  suggestions: LlmAutocompleteSuggestion[];
  prefix: string;
  message: 'noCandidates' | 'unavailable' | null;
  visible: boolean;
}

const HIDDEN: OverlayState = { suggestions: [], prefix: '', message: null, visible: false };

interface PaneState {
  line: TrackedLine;
  alt: boolean;
  tail: string;
  suppressed: boolean;
  counter: number;
  timer: ReturnType<typeof setTimeout> | null;
  rereadTimer: ReturnType<typeof setTimeout> | null;
  overlay: OverlayState;
  pending: number; // requests sent whose answer has not come yet
  decoder: TextDecoder; // per pane: a character may be split across two chunks
}

export class Autocomplete {
  private readonly panes = new Map<number, PaneState>();
  private readonly changed = new Emitter();

  // Set by the password capture: what is typed at a password prompt never goes out as input to complete.
  isCapturingPassword: (paneId: number) => boolean = () => false;

  constructor(private readonly ws: WorkspaceController) {}

  attach(): () => void {
    const hooks = this.ws.terminals.hooks;
    const attached = new DisposableStore();
    attached.add(hooks.input.on((id, data) => this.onInput(id, data)));
    attached.add(hooks.output.on((id, data) => this.onOutput(id, data)));
    attached.add(hooks.afterOutput.on((id) => this.afterOutput(id)));
    // A closed pane's state is forgotten.
    attached.add(
      this.ws.cell.subscribe(() => {
        for (const id of [...this.panes.keys()]) if (!this.ws.state.panes.has(id)) this.forget(id);
      }),
    );
    return () => attached.dispose();
  }

  readonly subscribe = this.changed.on;

  overlay(paneId: number): OverlayState {
    return this.panes.get(paneId)?.overlay ?? HIDDEN;
  }

  private pane(id: number): PaneState {
    let p = this.panes.get(id);
    if (!p) {
      p = { line: EMPTY_LINE, alt: false, tail: '', suppressed: false, counter: 0, timer: null, rereadTimer: null, overlay: HIDDEN, pending: 0, decoder: new TextDecoder() };
      this.panes.set(id, p);
    }
    return p;
  }

  private setOverlay(id: number, overlay: OverlayState): void {
    this.pane(id).overlay = overlay;
    this.changed.emit();
  }

  private get active(): number {
    return this.ws.state.activePaneId;
  }

  forget(id: number): void {
    const p = this.panes.get(id);
    if (p?.timer) clearTimeout(p.timer);
    if (p?.rereadTimer) clearTimeout(p.rereadTimer);
    this.panes.delete(id);
  }

  hide(id: number): void {
    const p = this.pane(id);
    if (p.timer) clearTimeout(p.timer);
    p.timer = null;
    invoke('cancel_llm_autocomplete', { paneId: id }).catch(() => {});
    this.setOverlay(id, { ...p.overlay, message: null, visible: false });
  }

  dismiss(id: number): void {
    const p = this.pane(id);
    if (p.timer) clearTimeout(p.timer);
    p.timer = null;
    p.counter += 1;
    invoke('cancel_llm_autocomplete', { paneId: id }).catch(() => {});
    this.setOverlay(id, HIDDEN);
  }

  private enabled(): boolean {
    const s = this.ws.settings;
    return !!s?.enable_autocomplete && (s.llm_autocomplete_model ?? '').trim() !== '';
  }

  // Output reschedules too, so this runs for every chunk of the active pane: with suggestions off it
  // does nothing (the request would only hide the list), and it cancels only a request in flight.
  private schedule(id: number): void {
    if (id !== this.active || !this.enabled()) return;
    const p = this.pane(id);
    if (p.timer) clearTimeout(p.timer);
    if (p.pending > 0) invoke('cancel_llm_autocomplete', { paneId: id }).catch(() => {});
    const delay = this.ws.settings?.llm_autocomplete_delay_ms ?? 500;
    p.timer = setTimeout(() => {
      p.timer = null;
      void this.request(id);
    }, delay);
  }

  onInput(id: number, data: string): void {
    const p = this.pane(id);
    if (p.timer) clearTimeout(p.timer);
    p.timer = null;
    p.counter += 1;
    this.setOverlay(id, HIDDEN);
    const col = this.ws.terminals.paneText(id)?.cursor().col ?? 0;
    const r = trackInput(p.line, data, col);
    p.line = r.line;
    if (r.lineEnded) {
      if (p.rereadTimer) clearTimeout(p.rereadTimer);
      p.rereadTimer = null;
      p.suppressed = p.alt;
    }
    if (r.hide) this.hide(id);
    if (r.schedule) this.schedule(id);
  }

  onOutput(id: number, data: Uint8Array): void {
    const p = this.pane(id);
    const text = p.tail + p.decoder.decode(data, { stream: true });
    const alt = scanAlternateScreen(text, p.alt);
    p.tail = text.slice(-TAIL_CHARS);
    if (alt === p.alt) return;
    p.alt = alt;
    p.suppressed = alt;
    if (alt) {
      if (p.timer) clearTimeout(p.timer);
      p.timer = null;
      p.counter += 1;
      invoke('cancel_llm_autocomplete', { paneId: id }).catch(() => {});
      this.setOverlay(id, HIDDEN);
    }
  }

  afterOutput(id: number): void {
    const p = this.pane(id);
    if (p.line.reread) {
      if (p.rereadTimer) clearTimeout(p.rereadTimer);
      p.rereadTimer = setTimeout(() => this.reread(id), REREAD_MS);
    }
    if (id === this.active && !p.suppressed) this.schedule(id);
  }

  private reread(id: number): void {
    const p = this.pane(id);
    p.rereadTimer = null;
    p.line = { ...p.line, reread: false };
    const text = this.ws.terminals.paneText(id);
    if (!text || p.line.startCol === null || this.isCapturingPassword(id)) return;
    const c = text.cursor();
    const { input, cursor } = rereadFromScreen(c.rowText, p.line.startCol, c.col);
    p.line = { ...p.line, input, cursor };
    this.schedule(id);
  }

  private async request(id: number): Promise<void> {
    const p = this.pane(id);
    const s = this.ws.settings;
    if (p.suppressed || !s?.enable_autocomplete || !s.llm_autocomplete_model.trim() || this.isCapturingPassword(id) || id !== this.active || !this.ws.terminals.paneText(id)) {
      this.setOverlay(id, HIDDEN);
      return;
    }
    p.counter += 1;
    const counter = p.counter;
    const { input, cursor } = p.line;
    const shellType = this.ws.state.panes.get(id)?.shellType || 'ssh';
    const stale = (): string | null => {
      const now = this.pane(id);
      if (now.counter !== counter) return 'newer request exists';
      if (now.line.input !== input) return 'input changed';
      if (now.line.cursor !== cursor) return 'cursor changed';
      if (this.active !== id) return 'active pane changed';
      return null;
    };
    p.pending += 1;
    try {
      const list = await invoke('generate_llm_autocomplete', {
        input: {
          pane_id: id,
          request_id: `autocomplete-${id}-${counter}`,
          terminal_context: historyOf(this.ws, id),
          current_input: input,
          cursor_position: codePointsBefore(input, cursor),
          shell_type: shellType,
        },
      });
      const why = stale();
      if (why) {
        console.log(`[Autocomplete] Discard pane ${id}: ${why}`);
        return;
      }
      const shown = usableSuggestions(list);
      this.setOverlay(id, {
        suggestions: shown,
        prefix: input.slice(0, cursor),
        message: shown.length === 0 ? 'noCandidates' : null,
        visible: true,
      });
    } catch (e) {
      const why = stale();
      if (why) {
        console.log(`[Autocomplete] Discard pane ${id}: ${why}`);
        return;
      }
      console.error(`[Autocomplete] Error for pane ${id}:`, errorText(e));
      this.setOverlay(id, { suggestions: [], prefix: '', message: 'unavailable', visible: true });
    } finally {
      p.pending -= 1;
    }
  }

  choose(id: number, s: LlmAutocompleteSuggestion): void {
    const p = this.pane(id);
    const { data, line } = suggestionWrite(p.line, s.replacement, s.replace_entire_input);
    p.line = line;
    invoke('pty_write', { paneId: id, data }).catch((e) => console.error(`[App] pty_write error for autocomplete: ${errorText(e)}`));
    this.dismiss(id);
    this.ws.terminals.views.get(id)?.focus();
  }

  // Starting an assistant request hides the pane's list.
  hideForRequest(id: number): void {
    this.hide(id);
  }
}
