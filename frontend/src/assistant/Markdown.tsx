// Rendered markdown whose links go through the system's opener, never navigating the page.
import { useEffect, useMemo, useRef } from 'react';
import { invoke } from '../bridge';
import './commands';
import { addCopyButtons, interceptLinkClick, renderMarkdown, type CopyTexts } from './markdown';

function openExternal(url: string): Promise<unknown> {
  return invoke('plugin:opener|open_url', { url });
}

export function Markdown({ text, logPrefix, copy }: { text: string; logPrefix: string; copy?: CopyTexts }) {
  const ref = useRef<HTMLElement>(null);
  const html = useMemo(() => renderMarkdown(text), [text]);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.innerHTML = html;
    if (copy) addCopyButtons(el, copy, (t) => invoke('plugin:clipboard-manager|write_text', { text: t }));
  }, [html, copy]);
  return <article ref={ref} className="bq-markdown" onClick={(e) => interceptLinkClick(e.nativeEvent, openExternal, logPrefix)} />;
}
