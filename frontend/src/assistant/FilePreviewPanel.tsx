// Local .txt and .md files in tabs beside the workspace; the active one is offered to the assistant.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from '../i18n';
import { DockPanel } from '../controls';
import type { PaneContextSlotProps } from '../workspace';
import { previewStore } from './instance';
import { Markdown } from './Markdown';
import { closeTab, openPicked, PICKER_ACCEPT, type PreviewState } from './previewFiles';
import './assistant.css';

const EMPTY: PreviewState = { files: [], activeId: null, error: null };

export function FilePreviewPanel(p: PaneContextSlotProps) {
  const { t } = useTranslation();
  const [state, setState] = useState<PreviewState>(EMPTY);
  const pickerRef = useRef<HTMLInputElement>(null);
  const active = state.files.find((f) => f.id === state.activeId) ?? null;
  const copy = useMemo(() => ({ copy: t('filePreviewPanel.copy'), copied: t('filePreviewPanel.copied'), copyFailed: t('filePreviewPanel.copyFailed') }), [t]);

  // The assistant hears null before every change of the active file and when the panel goes.
  useEffect(() => {
    previewStore.replace(null);
    previewStore.replace(active);
    return () => previewStore.replace(null);
  }, [active]);

  // Pinning, unpinning or moving the panel starts it afresh, like closing it.
  useEffect(() => setState(EMPTY), [p.pinned, p.side]);

  const pick = async (list: FileList | null) => {
    const files = list ? [...list] : [];
    if (pickerRef.current) pickerRef.current.value = '';
    const next = await openPicked(state, files);
    setState(next);
  };

  return (
    <DockPanel
      title={t('filePreviewPanel.title')}
      side={p.side}
      pinned={p.pinned}
      initialWidth={420}
      widthStorageKey="brisquel:file-preview-panel-width"
      actions={
        <button type="button" className="bq-icon-button" title={t('filePreviewPanel.open')} aria-label={t('filePreviewPanel.open')} onClick={() => pickerRef.current?.click()}>
          📂
        </button>
      }
      sideTitle={p.side === 'left' ? t('dockPanel.moveRight') : t('dockPanel.moveLeft')}
      pinTitle={t('filePreviewPanel.pin')}
      closeTitle={t('filePreviewPanel.close')}
      onSideToggle={p.onSideToggle}
      onPinToggle={p.onPinToggle}
      onClose={p.onClose}
    >
      <div className="bq-preview">
        <input ref={pickerRef} type="file" multiple accept={PICKER_ACCEPT} hidden data-testid="preview-picker" onChange={(e) => void pick(e.target.files)} />
        {state.error && <div className="bq-preview-error" role="alert">{t(`filePreviewPanel.${state.error}`)}</div>}
        {state.files.length === 0 && !state.error && (
          <div className="bq-preview-empty">
            <div className="bq-preview-icon">📄</div>
            <div>{t('filePreviewPanel.empty')}</div>
            <button type="button" onClick={() => pickerRef.current?.click()}>{t('filePreviewPanel.select')}</button>
            <div className="bq-preview-supported">{t('filePreviewPanel.supported')}</div>
          </div>
        )}
        {state.files.length > 0 && (
          <>
            <div className="bq-preview-tabs" role="tablist">
              {state.files.map((f) => (
                <div
                  key={f.id}
                  role="tab"
                  tabIndex={0}
                  title={f.name}
                  aria-selected={f.id === state.activeId}
                  className={f.id === state.activeId ? 'active' : undefined}
                  onClick={() => setState((s) => ({ ...s, activeId: f.id }))}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter' || e.key === ' ') {
                      e.preventDefault();
                      setState((s) => ({ ...s, activeId: f.id }));
                    }
                  }}
                >
                  <span>{f.name}</span>
                  <button
                    type="button"
                    title={t('filePreviewPanel.closeTab', { name: f.name })}
                    aria-label={t('filePreviewPanel.closeTab', { name: f.name })}
                    onClick={(e) => {
                      e.stopPropagation();
                      setState((s) => closeTab(s, f.id));
                    }}
                  >
                    ×
                  </button>
                </div>
              ))}
            </div>
            {active &&
              (active.extension === 'md' ? (
                <Markdown key={active.id} text={active.content} logPrefix="FilePreviewPanel" copy={copy} />
              ) : (
                <pre className="bq-preview-text">{active.content}</pre>
              ))}
          </>
        )}
      </div>
    </DockPanel>
  );
}
