// Markdown answers and files as sanitised HTML, and what a click on a link inside them may do.
import DOMPurify from 'dompurify';
import { marked } from 'marked';

export function renderMarkdown(text: string): string {
  const html = marked.parse(text, { gfm: true, breaks: false, async: false });
  return DOMPurify.sanitize(html);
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
