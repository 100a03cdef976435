// What the terminal views take from the settings: their look and the clipboard mode.
import { terminalFontStack } from '../common';
import type { AppSettings } from '../settings';
import type { TerminalLook } from './terminalLook';

export interface TerminalSettings {
  look: TerminalLook;
  clipboardMode: string;
}

// `installedFonts`: the system's font families once known; the view's font list is built from them.
export function terminalSettingsOf(s: AppSettings, installedFonts: readonly string[] | null = null): TerminalSettings {
  return {
    look: {
      fontSize: s.font_size,
      fontFamily: terminalFontStack(s.font_family, installedFonts),
      scrollback: s.terminal_scrollback,
      background: s.theme_color_terminal_bg,
      foreground: s.theme_color_terminal_fg,
      hit: s.theme_color_terminal_hit,
    },
    clipboardMode: s.terminal_clipboard_mode,
  };
}
