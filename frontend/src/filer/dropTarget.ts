// Files dropped on the window from the desktop. The window reports a drag over it with the
// "drag-drop" event; the drop goes to the file pane that the pointer entered last (one for the whole
// workspace), on the next turn of the event loop. Every file pane shows the highlight while a drag
// moves over the window, and its own area also while the page's own drag events pass over it. A
// browser gives a page no path of a dropped file, so there a drop of files says that it needs the
// window instead of doing nothing.
import { useEffect, useRef, type RefObject } from 'react';
import { inDesktopWindow, listen } from '../bridge';
import { i18n } from '../i18n';
import type { FilerPaneApi } from './actions';
import type { OverwriteAsk } from './overwriteAsk';
import type { FilerPaneModel } from './paneModel';
import { handleDragDrop } from './transferFlows';
import './moveCommands';
import './moves.css';

let pointerPane: FilerPaneModel | null = null;

const HIGHLIGHT_AFTER_DROP_MS = 100;

// `anchor` is an element inside the pane, whose pane area it finds.
export function useDropTarget(anchor: RefObject<HTMLElement | null>, pane: FilerPaneApi, ask: OverwriteAsk): void {
  const latest = useRef({ pane, ask });
  latest.current = { pane, ask };
  useEffect(() => {
    const root = anchor.current?.closest<HTMLElement>('.bq-filer');
    if (!root) return undefined;
    const model = latest.current.pane.model;
    let fade: ReturnType<typeof setTimeout> | undefined;
    const highlight = (on: boolean) => {
      clearTimeout(fade);
      root.classList.toggle('bq-filer-drag-over', on);
    };
    const enter = () => {
      pointerPane = model;
    };
    const over = (e: DragEvent) => {
      e.preventDefault();
      highlight(true);
    };
    const off = (e: DragEvent) => {
      e.preventDefault();
      highlight(false);
    };
    const drop = (e: DragEvent) => {
      off(e);
      const files = e.dataTransfer?.types.includes('Files') ?? false;
      if (files && !inDesktopWindow()) latest.current.pane.model.showError(i18n.t('filerPane.dropNeedsWindow'));
    };
    root.addEventListener('mouseenter', enter);
    root.addEventListener('dragover', over);
    root.addEventListener('dragleave', off);
    root.addEventListener('drop', drop);
    const stop = listen('drag-drop', (p) => {
      if (p.kind === 'over' || p.kind === 'enter') highlight(true);
      else if (p.kind === 'leave') highlight(false);
      else {
        if (p.paths.length > 0 && pointerPane === model) {
          const paths = [...p.paths];
          setTimeout(() => void handleDragDrop(latest.current.pane, paths, latest.current.ask), 0);
        }
        clearTimeout(fade);
        fade = setTimeout(() => root.classList.remove('bq-filer-drag-over'), HIGHLIGHT_AFTER_DROP_MS);
      }
    });
    return () => {
      stop();
      clearTimeout(fade);
      root.removeEventListener('mouseenter', enter);
      root.removeEventListener('dragover', over);
      root.removeEventListener('dragleave', off);
      root.removeEventListener('drop', drop);
      if (pointerPane === model) pointerPane = null;
    };
  }, [anchor]);
}
