// Markdown answers and files as sanitised HTML, and what a click on a link inside them may do.
import DOMPurify from 'dompurify';
import { marked } from 'marked';

// Each level of a quote or a list costs the renderer a level of recursion, and levels spread over
// lines cost it time that grows faster than the text: thousands of levels ran it out of stack. No
// answer or file needs this many; deeper text is shown as it is.
export const MAX_MARKDOWN_NESTING = 32;

// The length of the quote or list marker at `at` ('>', '-', '+', '*', '1.', '1)'), 0 when none.
function markerLength(text: string, at: number, end: number): number {
  const c = text[at];
  if (c === '>') return 1;
  const blankOrEnd = (i: number): boolean => i >= end || text[i] === ' ' || text[i] === '\t';
  if (c === '-' || c === '+' || c === '*') return blankOrEnd(at + 1) ? 1 : 0;
  let i = at;
  while (i < end && i - at < 9 && text[i] >= '0' && text[i] <= '9') i++;
  if (i === at || i >= end || (text[i] !== '.' && text[i] !== ')')) return 0;
  return blankOrEnd(i + 1) ? i + 1 - at : 0;
}

// The deepest quote and list level of any line: the markers it starts with, and the indentation
// before them (two columns a level, as a nested list is written), in one pass over the text.
export function markdownNesting(text: string): number {
  let deepest = 0;
  for (let start = 0; start < text.length; ) {
    let end = text.indexOf('\n', start);
    if (end < 0) end = text.length;
    let depth = 0;
    let i = start;
    for (;;) {
      let columns = 0;
      for (; i < end && (text[i] === ' ' || text[i] === '\t'); i++) columns += text[i] === '\t' ? 4 : 1;
      const marker = markerLength(text, i, end);
      if (marker === 0) break;
      depth += 1 + Math.floor(columns / 2);
      i += marker;
    }
    deepest = Math.max(deepest, depth);
    start = end + 1;
  }
  return deepest;
}

// Sanitised HTML, or null when the text cannot be rendered: nested past the bound, or refused by the
// renderer (emphasis marks by the thousand still run it out of stack). The caller shows it as text.
export function renderMarkdown(text: string): string | null {
  if (markdownNesting(text) > MAX_MARKDOWN_NESTING) return null;
  try {
    return DOMPurify.sanitize(marked.parse(text, { gfm: true, breaks: false, async: false }));
  } catch (e) {
    console.warn('[markdown] shown as plain text:', e);
    return null;
  }
}

// A click in rendered markdown never navigates the page: http and https links go to the system's
// opener, other schemes are ignored, unparsable addresses are ignored with a warning.
export function interceptLinkClick(event: MouseEvent, open: (url: string) => Promise<unknown>, logPrefix: string): void {
  const target = event.target as Element | null;
  const link = target?.closest?.('a');
  if (!link) return;
  event.preventDefault();
  const href = link.getAttribute('href') ?? '';
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    console.warn(`[${logPrefix}] ignored invalid URL:`, href);
    return;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return;
  open(url.href).catch((e: unknown) => console.error(`[${logPrefix}] open URL error:`, e));
}

export const COPIED_MS = 1200;

export interface CopyTexts {
  copy: string;
  copied: string;
  copyFailed: string;
}

function textWithoutButtons(el: Element): string {
  const copy = el.cloneNode(true) as Element;
  copy.querySelectorAll('button.bq-copy-button').forEach((b) => b.remove());
  return copy.textContent ?? '';
}

// A copy button in every quote, preformatted block and inline code outside one.
export function addCopyButtons(root: HTMLElement, texts: CopyTexts, write: (text: string) => Promise<unknown>): void {
  const targets: Array<{ el: Element; inline: boolean }> = [];
  root.querySelectorAll('blockquote, pre').forEach((el) => targets.push({ el, inline: false }));
  root.querySelectorAll('code').forEach((el) => {
    if (!el.closest('pre')) targets.push({ el, inline: true });
  });
  for (const { el, inline } of targets) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = `bq-copy-button${inline ? ' inline' : ''}`;
    const idle = inline ? '⧉' : texts.copy;
    button.textContent = idle;
    button.title = texts.copy;
    button.setAttribute('aria-label', texts.copy);
    button.addEventListener('click', (ev) => {
      ev.preventDefault();
      ev.stopPropagation();
      const source = el.tagName === 'PRE' ? (el.querySelector('code') ?? el) : el;
      write(textWithoutButtons(source)).then(
        () => {
          button.textContent = inline ? '✓' : texts.copied;
          setTimeout(() => {
            button.textContent = idle;
          }, COPIED_MS);
        },
        () => {
          button.textContent = inline ? '!' : texts.copyFailed;
        },
      );
    });
    el.appendChild(button);
  }
}
