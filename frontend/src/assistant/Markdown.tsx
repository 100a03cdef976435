// Rendered markdown whose links go through the system's opener, never navigating the page. A text
// that changes quickly (a streamed answer) is drawn at a bounded pace, always ending with its latest.
import { useEffect, useRef } from 'react';
import { invoke } from '../bridge';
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

export function Markdown({ text, logPrefix, copy, onPainted }: MarkdownProps) {
  const ref = useRef<HTMLElement>(null);
  const pacer = useRef<PacedPaint | null>(null);
  const current = useRef({ copy, onPainted });
  current.current = { copy, onPainted };

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const paced = new PacedPaint((t) => {
      el.innerHTML = renderMarkdown(t);
      const { copy: texts, onPainted: painted } = current.current;
      if (texts) addCopyButtons(el, texts, (c) => invoke('plugin:clipboard-manager|write_text', { text: c }));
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
