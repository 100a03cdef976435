import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from 'react';

// While `active`, calls `onOutside` for every mouse press on the page outside all the elements.
export function usePressOutside(refs: readonly RefObject<HTMLElement | null>[], active: boolean, onOutside: () => void): void {
  const latest = useRef({ refs, onOutside });
  latest.current = { refs, onOutside };
  useEffect(() => {
    if (!active) return;
    const onDown = (e: MouseEvent) => {
      const target = e.target;
      if (!(target instanceof Node)) return;
      if (latest.current.refs.some((r) => r.current?.contains(target))) return;
      latest.current.onOutside();
    };
    document.addEventListener('mousedown', onDown, true);
    return () => document.removeEventListener('mousedown', onDown, true);
  }, [active]);
}

// The fixed position of a pop-up drawn in a portal: under the anchor (or above it) and at its right
// or left edge, kept in place while anything scrolls or the window changes size.
export function useAnchoredPosition(
  anchor: RefObject<HTMLElement | null>,
  active: boolean,
  placement: { up: boolean; align: 'left' | 'right' },
): CSSProperties {
  const [style, setStyle] = useState<CSSProperties>({});
  const { up, align } = placement;
  useLayoutEffect(() => {
    if (!active) return;
    const place = () => {
      const r = anchor.current?.getBoundingClientRect();
      if (!r) return;
      const vertical = up ? { bottom: window.innerHeight - r.top + 2 } : { top: r.bottom + 2 };
      const horizontal = align === 'right' ? { right: window.innerWidth - r.right } : { left: r.left, minWidth: r.width };
      setStyle({ position: 'fixed', ...vertical, ...horizontal });
    };
    place();
    window.addEventListener('scroll', place, true);
    window.addEventListener('resize', place);
    return () => {
      window.removeEventListener('scroll', place, true);
      window.removeEventListener('resize', place);
    };
  }, [anchor, active, up, align]);
  return style;
}
