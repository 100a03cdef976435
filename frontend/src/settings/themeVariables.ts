import type { AppSettings } from './appSettings';

// The style variables the shell puts on the root element; every control takes its colours and font
// sizes from them.
export function themeVariables(s: AppSettings): Record<string, string> {
  return {
    '--color-text': s.theme_color_text,
    '--color-bg': s.theme_color_bg,
    '--color-bg-overlay': 'rgb(from var(--color-bg) r g b / 0.8)',
    '--color-hover': s.theme_color_hover,
    '--color-hover-text': s.theme_color_hover_text,
    '--color-border': s.theme_color_border,
    '--color-highlight': s.theme_color_highlight,
    '--color-highlight-text': s.theme_color_highlight_text,
    '--color-terminal-bg': s.theme_color_terminal_bg,
    '--color-error': '#e74c3c',
    '--font-size': `${s.ui_font_size}px`,
    '--font-size-big': 'calc(var(--font-size) * 1.2)',
    '--font-size-small': 'calc(var(--font-size) * 0.75)',
    '--font-size-micro': 'calc(var(--font-size) * 0.5)',
    '--font-family': s.ui_font_family,
  };
}

// The subset the welcome screen gets before the first grid configuration is known.
export const WELCOME_VARIABLES = [
  '--color-text',
  '--color-bg',
  '--color-bg-overlay',
  '--color-border',
  '--font-size',
  '--font-size-big',
  '--font-size-small',
] as const;

export function welcomeThemeVariables(s: AppSettings): Record<string, string> {
  const all = themeVariables(s);
  return Object.fromEntries(WELCOME_VARIABLES.map((k) => [k, all[k]]));
}
