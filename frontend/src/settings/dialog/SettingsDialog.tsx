import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText, invoke } from '../../bridge';
import { failureText } from '../../common';
import { useFocusHomeOnClose, useTabTrap } from '../../controls';
import type { AppSettings } from '../appSettings';
import { AboutSection } from './AboutSection';
import { AppearanceCommonSection, AppearanceTerminalSection } from './AppearanceSections';
import { FileTransferSection, TerminalCommonSection } from './BackendSections';
import { GeneralSection } from './GeneralSection';
import { LlmSection } from './LlmSection';
import type { BackendCapability } from './logic';
import { PasswordsSection } from './PasswordsSection';
import { PopupLayerContext } from './popupLayer';
import type { SettingsEdit } from './sectionProps';
import { StringReplaceSection } from './StringReplaceSection';
import './dialog.css';

export type SectionId =
  | 'general'
  | 'appearance-common'
  | 'appearance-terminal'
  | 'terminal-common'
  | 'terminal-passwords'
  | 'terminal-replace'
  | 'file-transfer'
  | 'llm-input'
  | 'about';

// The navigation list: entries, and group headings (which cannot be chosen) with their entries.
type NavEntry = { id: SectionId; label: string; title: string };
type NavItem = NavEntry | { group: string; items: NavEntry[] };

const NAV: NavItem[] = [
  { id: 'general', label: 'general', title: 'general' },
  {
    group: 'appearance',
    items: [
      { id: 'appearance-common', label: 'appearanceCommon', title: 'appearanceCommon' },
      { id: 'appearance-terminal', label: 'appearanceTerminal', title: 'appearanceTerminal' },
    ],
  },
  {
    group: 'terminal',
    items: [
      { id: 'terminal-common', label: 'terminalCommon', title: 'terminalCommon' },
      { id: 'terminal-passwords', label: 'terminalPasswords', title: 'terminalPasswords' },
      { id: 'terminal-replace', label: 'terminalReplace', title: 'terminalReplace' },
    ],
  },
  { group: 'fileTransfer', items: [{ id: 'file-transfer', label: 'fileTransferGeneral', title: 'fileTransfer' }] },
  { id: 'llm-input', label: 'llm', title: 'llm' },
  { id: 'about', label: 'about', title: 'about' },
];

const ENTRIES: NavEntry[] = NAV.flatMap((n) => ('group' in n ? n.items : [n]));

export interface SettingsDialogProps {
  settings: AppSettings;
  // `typing`: the change is a keystroke in a text field, so more are likely to follow at once.
  onChange: (next: AppSettings, typing: boolean) => void;
  // The typing in the dialog's text fields has ended: a field lost the focus, or the dialog closed.
  onTypingEnd?: () => void;
  onClose: () => void;
  // Why the last change could not be stored, shown until a later one is.
  saveFailure?: string | null;
}

// A control the user types into: its changes come one keystroke at a time.
function isTextField(element: Element | null): boolean {
  if (element instanceof HTMLTextAreaElement) return true;
  return element instanceof HTMLInputElement && ['text', 'password', 'search', 'url', 'email', 'number'].includes(element.type);
}

// The editor of the settings record. Every change hands a complete new record to onChange at once;
// there is no save or cancel step, so closing loses nothing.
export function SettingsDialog({ settings, onChange, onTypingEnd, onClose, saveFailure = null }: SettingsDialogProps) {
  const { t } = useTranslation();
  const [active, setActive] = useState<SectionId>('general');
  const [capabilities, setCapabilities] = useState<BackendCapability[]>([]);
  const [layer, setLayer] = useState<HTMLDivElement | null>(null);
  const close = useRef(onClose);
  close.current = onClose;
  const typingEnd = useRef(onTypingEnd);
  typingEnd.current = onTypingEnd;
  useEffect(() => () => typingEnd.current?.(), []);
  // Like every dialog: it takes the focus, keeps Tab inside and gives the focus back when it closes.
  const boxRef = useRef<HTMLDivElement>(null);
  useTabTrap(boxRef);
  useFocusHomeOnClose();
  useEffect(() => {
    boxRef.current?.querySelector<HTMLElement>('.bq-settings-nav-item.active')?.focus();
  }, []);

  useEffect(() => {
    let live = true;
    invoke('connection_backend_capabilities')
      .then((list) => {
        if (live && Array.isArray(list)) setCapabilities(list);
      })
      .catch((e: unknown) => console.error('[SettingsPanel] failed to load backend capabilities:', errorText(e)));
    return () => {
      live = false;
    };
  }, []);

  // Escape closes the dialog before the focused control sees it; a confirmation opened from inside
  // the dialog takes its own Escape.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || document.querySelector('.bq-dialog:not(.bq-settings)')) return;
      e.preventDefault();
      e.stopPropagation();
      close.current();
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, []);

  // Edits apply to the newest record: the one this render shows, or the one the last edit sent if
  // the page has not drawn it yet.
  const latest = useRef(settings);
  latest.current = settings;
  const change = (edit: SettingsEdit) => {
    const next = edit(latest.current);
    if (next === latest.current) return;
    latest.current = next;
    const focused = document.activeElement;
    onChange(next, isTextField(focused) && boxRef.current !== null && boxRef.current.contains(focused));
  };

  const entry = ENTRIES.find((e) => e.id === active) ?? ENTRIES[0];
  const props = { settings, change };
  const sections: Record<SectionId, () => ReactNode> = {
    general: () => <GeneralSection {...props} />,
    'appearance-common': () => <AppearanceCommonSection {...props} />,
    'appearance-terminal': () => <AppearanceTerminalSection {...props} />,
    'terminal-common': () => <TerminalCommonSection {...props} capabilities={capabilities} />,
    'terminal-passwords': () => <PasswordsSection {...props} />,
    'terminal-replace': () => <StringReplaceSection {...props} />,
    'file-transfer': () => <FileTransferSection {...props} capabilities={capabilities} />,
    'llm-input': () => <LlmSection {...props} />,
    about: () => <AboutSection />,
  };

  const navButton = (e: NavEntry, nested: boolean) => (
    <button
      key={e.id}
      type="button"
      className={`bq-settings-nav-item${nested ? ' nested' : ''}${e.id === active ? ' active' : ''}`}
      aria-current={e.id === active ? 'page' : undefined}
      data-section={e.id}
      onClick={() => setActive(e.id)}
    >
      {t(`settings.nav.${e.label}`)}
    </button>
  );

  return (
    <div className="bq-dialog-overlay">
      <div
        ref={boxRef}
        className="bq-dialog bq-settings"
        role="dialog"
        aria-modal="true"
        aria-label={t('settings.title')}
        data-testid="settings-dialog"
        onBlur={() => typingEnd.current?.()}
      >
        <div className="bq-settings-header">
          <span className="bq-settings-title">{t('settings.title')}</span>
          <button type="button" className="bq-icon-button" aria-label={t('settings.close')} title={t('settings.close')} onClick={onClose}>
            ✕
          </button>
        </div>
        {saveFailure !== null && (
          <p className="bq-settings-save-failed" role="alert" data-testid="settings-save-failed">
            {t('settings.saveFailed', { reason: failureText(saveFailure, t) })}
          </p>
        )}
        <div className="bq-settings-body">
          <nav className="bq-settings-nav">
            {NAV.map((n) =>
              'group' in n ? (
                <div key={n.group} className="bq-settings-nav-group" role="group" aria-label={t(`settings.nav.${n.group}`)}>
                  <div className="bq-settings-nav-heading">{t(`settings.nav.${n.group}`)}</div>
                  {n.items.map((e) => navButton(e, true))}
                </div>
              ) : (
                navButton(n, false)
              ),
            )}
          </nav>
          <section className="bq-settings-content" data-section={entry.id} aria-labelledby="bq-settings-section-title">
            <h2 id="bq-settings-section-title" className="bq-settings-section-title">
              {t(`settings.sectionTitles.${entry.title}`)}
            </h2>
            <PopupLayerContext.Provider value={layer}>{sections[entry.id]()}</PopupLayerContext.Provider>
          </section>
        </div>
        <div ref={setLayer} className="bq-settings-popups" />
      </div>
    </div>
  );
}
