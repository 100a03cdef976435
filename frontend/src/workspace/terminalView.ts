// One pane's terminal: an xterm.js instance with its add-ons, outside React. The workspace store owns
// these and routes input, output and sizes; the view only talks to xterm and to the callbacks it got.
import { Terminal } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import { ImageAddon } from '@xterm/addon-image';
import { SearchAddon, type ISearchOptions } from '@xterm/addon-search';
import { SerializeAddon } from '@xterm/addon-serialize';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import { WebLinksAddon } from '@xterm/addon-web-links';
import '@xterm/xterm/css/xterm.css';
import { DisposableStore } from '../common';
import { OutputQueue, pushScreenToScrollbackSequence } from './outputQueue';
import { sameLook, searchDecorations, themeOf, type TerminalLook } from './terminalLook';
import type { PaneCursor, PaneText } from './paneText';
import { internalsOf, paceRendering } from './renderPacing';
import { hardwareWebglAvailable } from './webglSupport';

export interface SearchSwitches {
  caseSensitive: boolean;
  regex: boolean;
}

export interface TerminalViewCallbacks {
  onInput: (data: string) => void;
  onActivate: () => void;
  onPasteRequest: () => void;
  onSelectionSettled: (text: string) => void;
  onSearchResults: (r: { resultIndex: number; resultCount: number }) => void;
  onLink: (url: string) => void;
  clipboardMode: () => string;
  // The view's cell changed size (a pane added or removed, the search bar opened): fit and report.
  onHostResized: () => void;
  onShortcutCopy: (text: string) => Promise<boolean>;
}

export interface OutputChunk {
  data: Uint8Array;
  clear_screen: boolean;
}

const SELECTION_COPY_DELAY_MS = 50;

export class TerminalView implements PaneText {
  readonly term: Terminal;
  private readonly fitAddon = new FitAddon();
  private readonly searchAddon = new SearchAddon();
  private readonly serializeAddon = new SerializeAddon();
  // Listeners, observers and patches this view started; undone when it is disposed.
  private readonly attached = new DisposableStore();
  private readonly output: OutputQueue;
  private selectionTimer: ReturnType<typeof setTimeout> | null = null;
  private decorations: NonNullable<ISearchOptions['decorations']>;
  // The look this view was last given: a view compares its own, so none is skipped because another
  // view or the settings already had the new one.
  private look: TerminalLook;
  lastReported: { cols: number; rows: number } | null = null;

  constructor(
    readonly host: HTMLElement,
    look: TerminalLook,
    private readonly cb: TerminalViewCallbacks,
  ) {
    this.look = look;
    this.decorations = searchDecorations(look);
    this.output = new OutputQueue((data, parsed) => this.term.write(data, parsed));
    this.term = new Terminal({
      cursorBlink: true,
      fontSize: look.fontSize,
      fontFamily: look.fontFamily,
      scrollback: look.scrollback,
      theme: themeOf(look),
      allowProposedApi: true,
      // Hyperlinks that programs print (OSC 8) open through the same checked path as detected links.
      linkHandler: { activate: (_e, uri) => cb.onLink(uri) },
    });
    this.term.loadAddon(this.fitAddon);
    this.term.open(host);
    this.loadRenderer();
    this.term.loadAddon(new ImageAddon());
    this.term.loadAddon(new WebLinksAddon((_e, uri) => cb.onLink(uri)));
    this.term.loadAddon(new Unicode11Addon());
    this.term.unicode.activeVersion = '11';
    this.fitSafely();
    this.term.loadAddon(this.searchAddon);
    this.attached.add(this.searchAddon.onDidChangeResults((r) => cb.onSearchResults(r)));
    this.term.loadAddon(this.serializeAddon);
    this.attachHandlers();
    const internals = internalsOf(this.term);
    if (internals) this.attached.add(paceRendering(internals, () => this.output.flowing));
  }

  // The GPU renderer only where the GL renderer is real hardware: on a software rasteriser it is slower
  // than the DOM renderer. A lost context drops it and the DOM renderer takes over. Its code is fetched
  // only then; the DOM renderer draws until it is there.
  private loadRenderer(): void {
    if (!hardwareWebglAvailable()) return;
    void import('@xterm/addon-webgl').then(({ WebglAddon }) => {
      if (this.attached.isDisposed) return;
      try {
        const gl = new WebglAddon();
        gl.onContextLoss(() => gl.dispose());
        this.term.loadAddon(gl);
      } catch {
        // No usable WebGL after all: the DOM renderer stays.
      }
    });
  }

  private attachHandlers(): void {
    const { term, cb } = this;
    this.attached.add(term.onData((d) => cb.onInput(d)));
    this.attached.add(
      term.onSelectionChange(() => {
        if (cb.clipboardMode() !== 'auto') return;
        if (this.selectionTimer !== null) clearTimeout(this.selectionTimer);
        this.selectionTimer = setTimeout(() => {
          this.selectionTimer = null;
          if (term.hasSelection()) {
            const text = term.getSelection();
            if (text !== '') cb.onSelectionSettled(text);
          }
        }, SELECTION_COPY_DELAY_MS);
      }),
    );
    term.attachCustomKeyEventHandler((ev) => this.handleKey(ev));
    if (typeof ResizeObserver !== 'undefined') {
      const ro = new ResizeObserver(() => cb.onHostResized());
      ro.observe(this.host);
      this.attached.add(() => ro.disconnect());
    }
    this.on('mousedown', () => cb.onActivate());
    // The browser's paste never reaches the terminal: pasting goes through the clipboard command.
    this.on('paste', (e) => {
      e.preventDefault();
      e.stopPropagation();
    }, true);
    this.on('contextmenu', (e) => {
      e.preventDefault();
      if (cb.clipboardMode() === 'auto') cb.onPasteRequest();
    });
  }

  private on<K extends keyof HTMLElementEventMap>(type: K, fn: (e: HTMLElementEventMap[K]) => void, capture = false): void {
    this.host.addEventListener(type, fn, capture);
    this.attached.add(() => this.host.removeEventListener(type, fn, capture));
  }

  // Shortcut mode: Ctrl+C copies a selection (and only then stays away from the shell), Ctrl+V pastes.
  private handleKey(ev: KeyboardEvent): boolean {
    if (ev.type !== 'keydown' || this.cb.clipboardMode() !== 'shortcut') return true;
    const mac = typeof navigator !== 'undefined' && /Mac/i.test(navigator.platform);
    const mod = mac ? ev.metaKey && !ev.ctrlKey : ev.ctrlKey && !ev.metaKey;
    if (!mod) return true;
    const key = ev.key.toLowerCase();
    if (key === 'c' && this.term.hasSelection()) {
      ev.preventDefault();
      void this.cb.onShortcutCopy(this.term.getSelection()).then((ok) => {
        if (ok) this.term.clearSelection();
      });
      return false;
    }
    if (key === 'v') {
      ev.preventDefault();
      this.cb.onPasteRequest();
      return false;
    }
    return true;
  }

  // Output in arrival order. A screen clear first pushes the visible lines into the scrollback.
  write(chunk: OutputChunk): void {
    if (chunk.clear_screen) this.output.push(() => pushScreenToScrollbackSequence(this.term.rows, this.screenRowsInUse()));
    if (chunk.data.length > 0) this.output.push(chunk.data);
  }

  // The rows of the screen down to the last one that holds text.
  private screenRowsInUse(): number {
    const buffer = this.term.buffer.active;
    for (let y = this.term.rows - 1; y >= 0; y--) {
      if ((buffer.getLine(buffer.baseY + y)?.translateToString(true) ?? '') !== '') return y + 1;
    }
    return 0;
  }

  lines(): string[] {
    const b = this.term.buffer.active;
    const out: string[] = [];
    for (let i = 0; i < b.length; i++) out.push(b.getLine(i)?.translateToString(true) ?? '');
    return out;
  }

  cursor(): PaneCursor {
    const b = this.term.buffer.active;
    const row = b.baseY + b.cursorY;
    return { row, col: b.cursorX, rowText: b.getLine(row)?.translateToString(true) ?? '' };
  }

  // Writes text; `done` runs once xterm has parsed everything written before it and this text.
  writeText(text: string, done?: () => void): void {
    this.output.push(text);
    if (done) this.output.whenWritten(done);
  }

  // Told how many bytes of the pane's output were parsed (or dropped with the view): flow control.
  set onOutputDone(fn: ((bytes: number) => void) | null) {
    this.output.onOutputDone = fn;
  }

  // Runs after each batch of output has been parsed (the autocomplete follows the screen through it).
  set afterWrite(fn: (() => void) | null) {
    this.output.afterWrite = fn;
  }

  // Fits the view to its cell; null while the cell has no size (not laid out yet).
  fit(): { cols: number; rows: number } | null {
    if (this.attached.isDisposed) return null;
    const dims = this.fitSafely();
    return dims;
  }

  private fitSafely(): { cols: number; rows: number } | null {
    try {
      const d = this.fitAddon.proposeDimensions();
      if (!d || !Number.isFinite(d.cols) || !Number.isFinite(d.rows) || d.cols < 1 || d.rows < 1) return null;
      this.fitAddon.fit();
      return { cols: this.term.cols, rows: this.term.rows };
    } catch {
      return null;
    }
  }

  get size(): { cols: number; rows: number } {
    return { cols: this.term.cols, rows: this.term.rows };
  }

  get bracketedPaste(): boolean {
    return this.term.modes.bracketedPasteMode;
  }

  setCursorBlink(on: boolean): void {
    this.term.options.cursorBlink = on;
  }

  // Takes the look, colours included, whatever the view went through. Colours a program set for
  // itself (OSC 10, 11, 12) give way to the new theme, and every row is drawn again: a renderer that
  // was paused or replaced must not keep the old background.
  applyLook(look: TerminalLook): boolean {
    if (sameLook(this.look, look) || this.attached.isDisposed) return false;
    this.look = look;
    const o = this.term.options;
    if (o.fontSize !== look.fontSize) o.fontSize = look.fontSize;
    if (o.fontFamily !== look.fontFamily) o.fontFamily = look.fontFamily;
    if (o.scrollback !== look.scrollback) o.scrollback = look.scrollback;
    o.theme = themeOf(look);
    this.decorations = searchDecorations(look);
    this.term.refresh(0, this.term.rows - 1);
    return true;
  }

  focus(): void {
    this.term.focus();
  }

  find(query: string, s: SearchSwitches, backwards: boolean, incremental = false): boolean {
    const opts: ISearchOptions = { caseSensitive: s.caseSensitive, regex: s.regex, decorations: this.decorations };
    try {
      return backwards ? this.searchAddon.findPrevious(query, opts) : this.searchAddon.findNext(query, { ...opts, incremental });
    } catch {
      // An unfinished regular expression finds nothing until it is complete.
      return false;
    }
  }

  clearSearch(): void {
    this.searchAddon.clearDecorations();
    this.term.clearSelection();
  }

  // Resolves once xterm has parsed every output chunk written so far (at once when the view is gone).
  settled(): Promise<void> {
    return this.output.settled();
  }

  serialize(): string {
    try {
      return this.serializeAddon.serialize();
    } catch {
      return '';
    }
  }

  dispose(): void {
    if (this.attached.isDisposed) return;
    this.output.close();
    if (this.selectionTimer !== null) clearTimeout(this.selectionTimer);
    this.attached.dispose();
    this.term.dispose();
  }
}
