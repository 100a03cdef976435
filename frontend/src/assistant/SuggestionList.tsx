// The suggestion list under a terminal pane, shared with the saved-password suggestions. While it
// shows, its keys are taken on the document before the terminal sees them.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { LlmAutocompleteSuggestion } from './commands';
// The list floats over the terminal; its styles come with it, not with the panels loaded later.
import './suggestions.css';

export interface SuggestionListProps {
  suggestions: LlmAutocompleteSuggestion[];
  prefix: string;
  message: string | null;
  visible: boolean;
  marker?: ReactNode; // shown before each row (a key for saved passwords)
  onSelect: (s: LlmAutocompleteSuggestion) => void;
  onDismiss: () => void;
}

// The list itself, shared with the saved-password suggestions.
export function SuggestionList(p: SuggestionListProps) {
  const [selected, setSelected] = useState<number | null>(null);
  const [navigating, setNavigating] = useState(false);
  const listRef = useRef<HTMLUListElement>(null);
  const shown = p.visible && (p.message !== null || p.suggestions.length > 0);

  useEffect(() => {
    setSelected(null);
    setNavigating(false);
  }, [p.suggestions, p.message]);

  useEffect(() => {
    if (selected === null) return;
    listRef.current?.children[selected]?.scrollIntoView?.({ block: 'nearest' });
  }, [selected]);

  useEffect(() => {
    if (!shown) return;
    const n = p.suggestions.length;
    const move = (delta: number) =>
      setSelected((cur) => (n === 0 ? null : cur === null ? (delta > 0 ? 0 : n - 1) : (cur + delta + n) % n));
    const onKey = (e: KeyboardEvent) => {
      const take = () => {
        e.preventDefault();
        e.stopPropagation();
        e.stopImmediatePropagation();
      };
      if (e.key === 'Escape') {
        take();
        p.onDismiss();
      } else if (e.key === 'ArrowRight') {
        take();
        setNavigating(true);
        if (e.shiftKey) setSelected((cur) => (n === 0 ? null : cur === null || cur === 0 ? n - 1 : cur - 1));
        else move(1);
      } else if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && (navigating || e.altKey)) {
        take();
        setNavigating(true);
        move(e.key === 'ArrowDown' ? 1 : -1);
      } else if (e.key === 'Enter' && selected !== null && p.suggestions[selected]) {
        take();
        p.onSelect(p.suggestions[selected]!);
      }
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, [shown, p, navigating, selected]);

  if (!shown) return null;
  return (
    <div className="bq-suggestions" role="listbox">
      {p.message && <div className="bq-suggestions-message">{p.message}</div>}
      <ul ref={listRef}>
        {p.suggestions.map((s, i) => (
          <li
            key={i}
            role="option"
            aria-selected={i === selected}
            className={i === selected ? 'selected' : undefined}
            onMouseDown={(e) => {
              e.preventDefault();
              p.onSelect(s);
            }}
          >
            {p.marker}
            {!s.replace_entire_input && <span className="bq-suggestion-prefix">{p.prefix}</span>}
            <span className="bq-suggestion-text">{s.replacement}</span>
            {s.description && <span className="bq-suggestion-description">{s.description}</span>}
          </li>
        ))}
      </ul>
    </div>
  );
}
