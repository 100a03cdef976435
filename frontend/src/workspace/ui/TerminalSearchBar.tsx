// The search bar above a terminal view. Every key stops here and never reaches the terminal.
import { useEffect, useRef } from 'react';
import { useTranslation } from '../../i18n';
import type { SearchState } from '../store';
import { WorkspaceIcon, type WorkspaceIconName } from './WorkspaceIcon';

export interface TerminalSearchBarProps {
  search: SearchState;
  onChange: (query: string) => void;
  onNext: () => void;
  onPrevious: () => void;
  onToggle: (which: 'caseSensitive' | 'regex') => void;
  onClose: () => void;
}

// "3/12" for a selected match, ">12" for matches with none selected, the no-results text for none.
export function searchCounter(search: SearchState, noResults: string): string {
  const r = search.result;
  if (search.query === '' || !r) return '';
  if (r.resultCount === 0) return noResults;
  return r.resultIndex >= 0 ? `${r.resultIndex + 1}/${r.resultCount}` : `>${r.resultCount}`;
}

export function TerminalSearchBar(p: TerminalSearchBarProps) {
  const { t } = useTranslation();
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const none = p.search.query !== '' && p.search.result?.resultCount === 0;
  const button = (icon: WorkspaceIconName, title: string, onClick: () => void, pressed?: boolean) => (
    <button
      type="button"
      className={`bq-icon-button${pressed ? ' active' : ''}`}
      title={title}
      aria-label={title}
      aria-pressed={pressed}
      onMouseDown={(e) => e.preventDefault()}
      onClick={onClick}
    >
      <WorkspaceIcon name={icon} />
    </button>
  );
  return (
    <div className="bq-search-bar" data-testid="search-bar" onKeyDown={(e) => e.stopPropagation()}>
      <input
        ref={input}
        className={none ? 'no-results' : ''}
        data-testid="search-input"
        value={p.search.query}
        onChange={(e) => p.onChange(e.target.value)}
        onKeyDown={(e) => {
          e.stopPropagation();
          const key = e.key.toLowerCase();
          if (e.key === 'Enter') {
            e.preventDefault();
            if (e.shiftKey) p.onPrevious();
            else p.onNext();
          } else if (e.key === 'Escape') {
            e.preventDefault();
            p.onClose();
          } else if (e.ctrlKey && key === 'f') {
            e.preventDefault();
          } else if (e.altKey && (key === 'c' || key === 'r')) {
            e.preventDefault();
            p.onToggle(key === 'c' ? 'caseSensitive' : 'regex');
          }
        }}
      />
      <span className="bq-search-count" data-testid="search-count">
        {searchCounter(p.search, t('searchBar.noResults'))}
      </span>
      {button('caseSensitive', t('searchBar.caseSensitive'), () => p.onToggle('caseSensitive'), p.search.caseSensitive)}
      {button('regex', t('searchBar.regex'), () => p.onToggle('regex'), p.search.regex)}
      {button('up', t('searchBar.findPrevious'), p.onPrevious)}
      {button('down', t('searchBar.findNext'), p.onNext)}
      {button('close', t('searchBar.close'), p.onClose)}
    </div>
  );
}
