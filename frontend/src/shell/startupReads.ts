// The start-up sequence's reads, asked for by the index bundle as soon as the page runs: the bridge's
// connection opens and the answers come back while the application bundle is still being fetched and
// parsed, instead of after it. The sequence (startup.ts) takes them once, in the order it would have
// asked for them itself; the reads change nothing, so asking early changes no observable step.
//
// The second group (the tools check, the live panes, the session) is asked for only when the first
// group's answers show the sequence will go that far on this page: no safe boot, and the terms
// accepted in this page's storage. Whatever the sequence finds different asks again. With it goes the
// list of installed fonts, which the workspace needs before its first terminal: answered only after
// that terminal was drawn, it made the terminal measure and draw itself again before its first output.
import { invoke, keepUntilListened, type AppInfo } from '../bridge';
import type { AppSettings } from '../settings';
import type { CheckStartupRequirementsCommand } from './commands';
import { termsAcceptedInStorage } from './terms/termsVersion';

type Missing = CheckStartupRequirementsCommand['result'];

export interface FirstReads {
  demo: Promise<boolean>;
  safeBoot: Promise<boolean>;
  settings: Promise<AppSettings>;
}

export interface LaterReads {
  missing: Promise<Missing>;
  live: Promise<unknown>;
  // Null when the session is not restored.
  session: Promise<string | null> | null;
}

// The reads are asked for together and their answers applied in order: each answer waits for the
// steps before it, never for a round trip of its own. A failed read is the sequence's to report, when
// it gets that far; unawaited, it is no unhandled rejection.
export function ahead<T>(p: Promise<T>): Promise<T> {
  p.catch(() => {});
  return p;
}

// The second group as the sequence itself would ask for it.
export function askLaterReads(restore: boolean): LaterReads {
  return {
    missing: ahead(invoke('check_startup_requirements')),
    live: ahead(invoke('get_live_workspace')),
    session: restore ? ahead(invoke('load_session')) : null,
  };
}

// A read handed out once: the first taker gets it, later ones null.
class Once<T> {
  constructor(private value: T | null = null) {}
  take(): T | null {
    const value = this.value;
    this.value = null;
    return value;
  }
}

// The second group: not decided yet, asked for early (and for which setting), or no longer early.
type Later = { state: 'open' } | { state: 'asked'; restore: boolean; reads: LaterReads } | { state: 'closed' };

class EarlyReads {
  readonly first: Once<FirstReads>;
  readonly appInfo: Once<Promise<AppInfo>>;
  fonts = new Once<Promise<string[]>>();
  private later: Later = { state: 'open' };

  constructor() {
    const first: FirstReads = {
      demo: ahead(invoke('is_demo_runtime')),
      safeBoot: ahead(invoke('is_safe_boot_mode')),
      settings: ahead(invoke('load_settings')),
    };
    this.first = new Once(first);
    this.appInfo = new Once(ahead(invoke('get_app_info')));
    Promise.all([first.safeBoot, first.settings]).then(
      ([safe, loaded]) => {
        if (this.later.state !== 'open') return;
        if (safe || !termsAcceptedInStorage()) {
          this.later = { state: 'closed' };
          return;
        }
        this.later = { state: 'asked', restore: loaded.restore_on_startup, reads: askLaterReads(loaded.restore_on_startup) };
        this.fonts = new Once(ahead(invoke('get_system_fonts')));
      },
      () => {
        this.later = { state: 'closed' };
      },
    );
  }

  // The second group asked for early with the same setting, or null; either way it is no longer early.
  takeLater(restore: boolean): LaterReads | null {
    const later = this.later;
    this.later = { state: 'closed' };
    return later.state === 'asked' && later.restore === restore ? later.reads : null;
  }
}

let early: EarlyReads | null = null;

// Asks for the first group now, and for the second once the first answered; once per page. The
// connection opens here, before the workspace listens: a page that takes panes over is sent their
// recent output right after its hello, and every frame of it is kept for the workspace.
export function startStartupReads(): void {
  if (early) return;
  keepUntilListened('pty-output');
  early = new EarlyReads();
}

// Each part is handed out once, to the first run of the sequence that asks; later runs (and a page
// that never started the reads) get null and ask themselves.
export function earlyFirstReads(): FirstReads | null {
  return early?.first.take() ?? null;
}
export function earlyLaterReads(restore: boolean): LaterReads | null {
  return early?.takeLater(restore) ?? null;
}
export function earlyAppInfo(): Promise<AppInfo> | null {
  return early?.appInfo.take() ?? null;
}
export function earlySystemFonts(): Promise<string[]> | null {
  return early?.fonts.take() ?? null;
}

// Lets tests start as a freshly loaded page.
export function resetStartupReadsForTests(): void {
  early = null;
}
