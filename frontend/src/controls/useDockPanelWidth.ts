import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { clampDockWidth, dragDockWidth, startDockWidth, type DockSide } from '../common';

function readStored(key: string | undefined): string | null {
  if (!key) return null;
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function store(key: string | undefined, width: number): void {
  if (!key) return;
  try {
    localStorage.setItem(key, String(width));
  } catch {
    // The width is then only kept for this page.
  }
}

// The width of a docked panel, remembered under `storageKey` when given. Stored at the end of a drag
// and whenever the window's size forces a change, never during the drag.
export function useDockPanelWidth(initialWidth = 200, storageKey?: string, side: DockSide = 'left') {
  const [width, setRawWidth] = useState(() => startDockWidth(readStored(storageKey), initialWidth, window.innerWidth));
  const widthRef = useRef(width);
  widthRef.current = width;
  const sideRef = useRef(side);
  sideRef.current = side;

  const setWidth = useCallback((w: number) => setRawWidth(clampDockWidth(w, window.innerWidth)), []);

  useEffect(() => {
    const reclamp = () => {
      const next = clampDockWidth(widthRef.current, window.innerWidth);
      if (next !== widthRef.current) {
        setRawWidth(next);
        store(storageKey, next);
      }
    };
    reclamp();
    window.addEventListener('resize', reclamp);
    return () => window.removeEventListener('resize', reclamp);
  }, [storageKey]);

  const handleResizeStart = useCallback(
    (e: ReactMouseEvent) => {
      e.preventDefault();
      const startX = e.clientX;
      const startWidth = widthRef.current;
      const body = document.body.style;
      const saved = { cursor: body.cursor, userSelect: body.userSelect };
      body.cursor = 'col-resize';
      body.userSelect = 'none';
      const move = (ev: MouseEvent) => setRawWidth(dragDockWidth(startWidth, ev.clientX - startX, sideRef.current, window.innerWidth));
      const up = (ev: MouseEvent) => {
        document.removeEventListener('mousemove', move);
        document.removeEventListener('mouseup', up);
        body.cursor = saved.cursor;
        body.userSelect = saved.userSelect;
        const final = dragDockWidth(startWidth, ev.clientX - startX, sideRef.current, window.innerWidth);
        setRawWidth(final);
        store(storageKey, final);
      };
      document.addEventListener('mousemove', move);
      document.addEventListener('mouseup', up);
    },
    [storageKey],
  );

  return { width, setWidth, handleResizeStart };
}
