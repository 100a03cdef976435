import { useLayoutEffect, useRef, type RefObject } from 'react';
import { trapTab } from './focusTrap';

// While `active`, sees every key-down of the page before the focused element does (capture phase).
// The handler may change between renders; the latest one runs. It listens from the moment the
// element is on screen (a layout effect), so a key pressed as a dialog appears reaches that dialog
// and not the one beneath it.
export function usePageKeys(active: boolean, handler: (e: KeyboardEvent) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useLayoutEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => latest.current(e);
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, [active]);
}

// Keeps Tab and Shift+Tab inside the element while it is mounted.
export function useTabTrap(ref: RefObject<HTMLElement | null>): void {
  usePageKeys(true, (e) => trapTab(e, ref.current));
}
