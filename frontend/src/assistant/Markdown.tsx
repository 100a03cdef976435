// Rendered markdown whose links go through the system's opener, never navigating the page. A text
// that changes quickly (a streamed answer) is drawn at a bounded pace, always ending with its latest;
// one the renderer cannot take is shown as plain text with a notice.
import { useEffect, useRef } from 'react';
import { invoke } from '../bridge';
import { useTranslation } from '../i18n';
import './commands';
import { addCopyButtons, interceptLinkClick, renderMarkdown, type CopyTexts } from './markdown';
import { PacedPaint } from './pacedPaint';

function openExternal(url: string): Promise<unknown> {
  return invoke('plugin:opener|open_url', { url });
}

export interface MarkdownProps {
  text: string;
  logPrefix: string;
  copy?: CopyTexts;
  // After each drawing (the panel keeps its newest answer in view).
  onPainted?: () => void;
}

// A text the renderer cannot take is still shown whole, as it came, under a line saying why.
function showPlain(el: HTMLElement, text: string, notice: string): void {
  const note = document.createElement('div');
  note.className = 'bq-markdown-plain-notice';
  note.setAttribute('role', 'note');
  note.textContent = notice;
  const body = document.createElement('pre');
  body.className = 'bq-markdown-plain';
  body.textContent = text;
  el.replaceChildren(note, body);
}

export function Markdown({ text, logPrefix, copy, onPainted }: MarkdownProps) {
  const { t } = useTranslation();
  const ref = useRef<HTMLElement>(null);
  const pacer = useRef<PacedPaint | null>(null);
  const plainNotice = t('markdown.plain');
  const current = useRef({ copy, onPainted, plainNotice });
  current.current = { copy, onPainted, plainNotice };

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const paced = new PacedPaint((t) => {
      const { copy: texts, onPainted: painted, plainNotice } = current.current;
      const html = renderMarkdown(t);
      if (html === null) {
        showPlain(el, t, plainNotice);
      } else {
        el.innerHTML = html;
        if (texts) addCopyButtons(el, texts, (c) => invoke('plugin:clipboard-manager|write_text', { text: c }));
      }
      painted?.();
    });
    pacer.current = paced;
    return () => {
      paced.dispose();
      pacer.current = null;
    };
  }, []);

  useEffect(() => {
    pacer.current?.show(text);
  }, [text, copy]);

  return <article ref={ref} className="bq-markdown" onClick={(e) => interceptLinkClick(e.nativeEvent, openExternal, logPrefix)} />;
}
