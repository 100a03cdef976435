// The terminal's font list as the view uses it. Names that are not installed are dropped (fontconfig
// would otherwise stand in whatever it likes for them, a thin Courier clone for "Courier New"), and
// the list always ends with an installed monospace family and the generic `monospace`, so a setting
// written for another system still gets an even-width font here. The setting itself is not changed.

const GENERIC = new Set(['serif', 'sans-serif', 'monospace', 'cursive', 'fantasy', 'system-ui', 'ui-monospace', 'ui-serif', 'ui-sans-serif', 'math', 'emoji']);

// Well-made monospace families of Linux systems, best first.
const MONOSPACE_FALLBACKS = ['DejaVu Sans Mono', 'Noto Sans Mono', 'Liberation Mono', 'Ubuntu Mono', 'Source Code Pro', 'Fira Mono', 'Hack', 'Cascadia Mono', 'Inconsolata'];

// The names of a CSS font-family list, without their quotes.
function fontFamilyNames(list: string): string[] {
  const names: string[] = [];
  let current = '';
  let quote: string | null = null;
  for (const c of list) {
    if (quote !== null) {
      if (c === quote) quote = null;
      else current += c;
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === ',') {
      names.push(current.trim());
      current = '';
    } else {
      current += c;
    }
  }
  names.push(current.trim());
  return names.filter((n) => n !== '');
}

function cssName(name: string): string {
  return GENERIC.has(name.toLowerCase()) ? name.toLowerCase() : `"${name.replace(/["\\]/g, '\\$&')}"`;
}

// `installed`: the system's font families, or null while they are not known (then only `monospace`
// is made sure of).
export function terminalFontStack(setting: string, installed: readonly string[] | null): string {
  const have = installed ? new Set(installed.map((n) => n.toLowerCase())) : null;
  const names = fontFamilyNames(setting).filter((n) => n.toLowerCase() !== 'monospace');
  const kept = have ? names.filter((n) => GENERIC.has(n.toLowerCase()) || have.has(n.toLowerCase())) : names;
  if (installed) {
    const fallback = MONOSPACE_FALLBACKS.find((n) => have?.has(n.toLowerCase()));
    if (fallback !== undefined && !kept.some((n) => n.toLowerCase() === fallback.toLowerCase())) kept.push(fallback);
  }
  kept.push('monospace');
  return kept.map(cssName).join(', ');
}
