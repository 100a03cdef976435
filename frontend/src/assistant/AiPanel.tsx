// The assistant panel: the exchanges oldest first, with Stop, Regenerate and Clear, and a composer
// for follow-ups with attachments.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from '../i18n';
import { DockPanel } from '../controls';
import { dateTimeText } from '../common';
import type { PaneContextSlotProps } from '../workspace';
import { workspace } from '../workspace';
import type { AiExchange } from './conversation';
import { failureText } from './failureText';
import { conversation, previewStore } from './instance';
import { Markdown } from './Markdown';
import { isLocalEndpoint, randomId, type LlmAttachment } from './paneContext';
import { paneContextOf } from './paneSource';
import './assistant.css';

function Exchange({ e, onPainted }: { e: AiExchange; onPainted: () => void }) {
  const { t, i18n } = useTranslation();
  const local = isLocalEndpoint(e.apiBaseUrl);
  return (
    <div className="bq-ai-exchange" data-running={e.running}>
      {e.contextLabel && <div className="bq-ai-context">{e.contextLabel}</div>}
      <div className="bq-ai-request">{e.userInput}</div>
      <div className="bq-ai-answer">
        <div className="bq-ai-meta">
          <span>
            {e.model || t('aiPanel.modelPending')} · {dateTimeText(e.createdAt, i18n.language)}
          </span>
          <span className={`bq-ai-badge ${local ? 'local' : 'remote'}`}>{local ? t('aiPanel.local') : t('aiPanel.remote')}</span>
        </div>
        {/* What arrived stays in view above an error that came after it. */}
        {e.running && e.content === '' && !e.error ? (
          <div className="bq-ai-waiting">{t('aiPanel.waiting')}</div>
        ) : (
          (!e.error || e.content !== '') && <Markdown text={e.content} logPrefix="AiPanel" onPainted={onPainted} />
        )}
        {e.error && (
          <div className="bq-ai-error" role="alert" data-after-content={e.content !== ''}>
            {failureText(t, e.failure, e.error)}
          </div>
        )}
        {e.cut && (
          <div className="bq-ai-cut" role="status">
            {t('aiPanel.cut')}
          </div>
        )}
        {e.stopped && <div className="bq-ai-stopped">{t('aiPanel.stopped')}</div>}
      </div>
    </div>
  );
}

function HeaderButton(p: { label: string; icon: string; disabled?: boolean; onClick: () => void }) {
  return (
    <button type="button" className="bq-icon-button" title={p.label} aria-label={p.label} disabled={p.disabled} onClick={p.onClick}>
      {p.icon}
    </button>
  );
}

export function AiPanel(p: PaneContextSlotProps) {
  const { t } = useTranslation();
  const s = useSyncExternalStore(conversation.subscribe, conversation.get);
  const preview = useSyncExternalStore(previewStore.subscribe, previewStore.get);
  const [prompt, setPrompt] = useState('');
  const [attachments, setAttachments] = useState<LlmAttachment[]>([]);
  const [menuOpen, setMenuOpen] = useState(false);
  const bodyRef = useRef<HTMLDivElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const running = s.exchanges.some((e) => e.running);
  const labels = { filer: t('aiPanel.contextFiler'), terminal: t('aiPanel.contextTerminal') };

  // Answers are drawn a little after they change (Markdown), so each drawing scrolls as well.
  const scrollToEnd = useCallback(() => {
    bodyRef.current?.scrollTo?.({ top: bodyRef.current.scrollHeight });
  }, []);
  useEffect(scrollToEnd, [s.exchanges, scrollToEnd]);

  useEffect(() => {
    if (!menuOpen) return;
    const close = (e: PointerEvent) => {
      if (!menuRef.current?.contains(e.target as Node)) setMenuOpen(false);
    };
    document.addEventListener('pointerdown', close);
    return () => document.removeEventListener('pointerdown', close);
  }, [menuOpen]);

  const send = () => {
    const text = prompt.trim();
    if (text === '' || s.inFlight) return;
    const newest = conversation.newest();
    const info = workspace.state.panes.get(p.activePaneId);
    const base = newest
      ? { history: newest.history, shellType: newest.shellType, host: newest.host, conversation: conversation.continuation(newest) }
      : { history: '', shellType: info?.shellType || 'ssh', host: info?.host || null, conversation: [] };
    const label = attachments.length > 0 ? t('aiPanel.contextAttachments', { names: attachments.map((a) => a.name).join(', ') }) : undefined;
    void conversation.send(p.activePaneId, text, { ...base, attachments, label });
    setPrompt('');
    setAttachments([]);
  };

  const attachPane = () => {
    setMenuOpen(false);
    const ctx = paneContextOf(workspace, p.activePaneId, labels);
    if (!ctx) return;
    const name = ctx.label ?? t('aiPanel.activePane');
    setAttachments((a) => [...a, { id: randomId('pane'), kind: 'active-pane', name, content: ctx.history }]);
  };
  const attachPreview = () => {
    setMenuOpen(false);
    if (!preview) return;
    setAttachments((a) => [...a, { id: randomId('preview'), kind: 'preview-file', name: preview.name, content: preview.content }]);
  };
  const pickFiles = async (files: FileList | null) => {
    const list = files ? [...files] : [];
    if (fileRef.current) fileRef.current.value = '';
    const read = await Promise.all(
      list.map(async (f, i): Promise<LlmAttachment> => ({ id: randomId('file', i), kind: 'file', name: f.name, content: await f.text() })),
    );
    setAttachments((a) => [...a, ...read]);
  };

  const actions = (
    <>
      {running ? (
        <HeaderButton label={t('aiPanel.stop')} icon="■" onClick={() => void conversation.stop()} />
      ) : (
        <HeaderButton label={t('aiPanel.reload')} icon="↻" disabled={s.exchanges.length === 0} onClick={() => void conversation.regenerate(p.activePaneId)} />
      )}
      <HeaderButton label={t('aiPanel.clear')} icon="⌫" disabled={running || s.exchanges.length === 0} onClick={() => conversation.clear()} />
    </>
  );

  return (
    <DockPanel
      title={t('aiPanel.title')}
      side={p.side}
      pinned={p.pinned}
      initialWidth={280}
      widthStorageKey="brisquel:ai-panel-width"
      actions={actions}
      sideTitle={p.side === 'left' ? t('dockPanel.moveRight') : t('dockPanel.moveLeft')}
      pinTitle={t('aiPanel.pin')}
      closeTitle={t('aiPanel.close')}
      onSideToggle={p.onSideToggle}
      onPinToggle={p.onPinToggle}
      onClose={p.onClose}
    >
      <div className="bq-ai-panel">
        <div className="bq-ai-body" ref={bodyRef}>
          {s.exchanges.length === 0 ? (
            <div className="bq-ai-empty">{t('aiPanel.empty')}</div>
          ) : (
            [...s.exchanges].reverse().map((e) => <Exchange key={e.id} e={e} onPainted={scrollToEnd} />)
          )}
        </div>
        <div className="bq-ai-composer">
          {attachments.length > 0 && (
            <div className="bq-ai-chips">
              {attachments.map((a) => (
                <span key={a.id} className="bq-ai-chip">
                  {a.name}
                  <button
                    type="button"
                    disabled={running}
                    title={t('aiPanel.removeAttachment', { name: a.name })}
                    aria-label={t('aiPanel.removeAttachment', { name: a.name })}
                    onClick={() => setAttachments((list) => list.filter((x) => x.id !== a.id))}
                  >
                    ×
                  </button>
                </span>
              ))}
            </div>
          )}
          <div className="bq-ai-input-row">
            <div className="bq-ai-attach" ref={menuRef}>
              <button type="button" disabled={running} title={t('aiPanel.attach')} aria-label={t('aiPanel.attach')} onClick={() => setMenuOpen((o) => !o)}>
                +
              </button>
              {menuOpen && (
                <div className="bq-ai-attach-menu" role="menu">
                  <button type="button" role="menuitem" onClick={attachPane}>{t('aiPanel.attachActivePane')}</button>
                  <button type="button" role="menuitem" onClick={attachPreview}>{t('aiPanel.attachPreviewFile')}</button>
                  <button
                    type="button"
                    role="menuitem"
                    onClick={() => {
                      setMenuOpen(false);
                      fileRef.current?.click();
                    }}
                  >
                    {t('aiPanel.attachFile')}
                  </button>
                </div>
              )}
              <input ref={fileRef} type="file" multiple hidden onChange={(e) => void pickFiles(e.target.files)} />
            </div>
            <input
              className="bq-ai-prompt"
              value={prompt}
              placeholder={t('aiPanel.promptPlaceholder')}
              disabled={running}
              onChange={(e) => setPrompt(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
                  e.preventDefault();
                  send();
                }
              }}
            />
            <button type="button" disabled={running || prompt.trim() === ''} onClick={send}>
              {t('aiPanel.send')}
            </button>
          </div>
        </div>
      </div>
    </DockPanel>
  );
}
