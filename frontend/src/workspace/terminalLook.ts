// How a terminal view looks, from the settings: font, scrollback, colours, search highlights. The
// search add-on wants #RRGGBB colours; short forms are widened, anything else falls back.
import type { ISearchOptions } from '@xterm/addon-search';
import type { ITheme } from '@xterm/xterm';

export interface TerminalLook {
  fontSize: number;
  fontFamily: string;
  scrollback: number;
  background: string;
  foreground: string;
  hit: string;
}

function hex6(color: string, fallback: string): string {
  if (/^#[0-9a-f]{6}$/i.test(color)) return color;
  const m = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(color);
  return m ? `#${m[1]}${m[1]}${m[2]}${m[2]}${m[3]}${m[3]}` : fallback;
}

export function searchDecorations(look: TerminalLook): NonNullable<ISearchOptions['decorations']> {
  const bg = hex6(look.background, '#1e1e1e');
  const hit = hex6(look.hit, '#f4f4f4');
  return {
    matchBackground: bg,
    matchBorder: hit,
    matchOverviewRuler: bg,
    activeMatchBackground: hit,
    activeMatchBorder: hit,
    activeMatchColorOverviewRuler: hit,
  };
}

// The cursor takes the text colour; the character under a block cursor takes the background's, so
// it stays readable (in the text colour it would vanish into the cursor).
export function themeOf(look: TerminalLook): ITheme {
  return { background: look.background, foreground: look.foreground, cursor: look.foreground, cursorAccent: look.background };
}

export function sameLook(a: TerminalLook, b: TerminalLook): boolean {
  return (
    a.fontSize === b.fontSize &&
    a.fontFamily === b.fontFamily &&
    a.scrollback === b.scrollback &&
    a.background === b.background &&
    a.foreground === b.foreground &&
    a.hit === b.hit
  );
}

