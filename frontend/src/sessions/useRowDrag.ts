// Pointer drag of the reorder mode: the drop line follows the row under the pointer, before or after
// it by half its height; only a sibling of the dragged row takes the drop.
import { useEffect, useRef, useState } from 'react';
import { canDrag, moveItem } from './reorder';
import type { TreeItem } from './tree';

export interface Drag {
  id: string;
  drop: { id: string; after: boolean } | null;
}

export function useRowDrag(items: readonly TreeItem[] | null, onMove: (items: readonly TreeItem[]) => void) {
  const [drag, setDrag] = useState<Drag | null>(null);
  const latest = useRef({ items, onMove });
  latest.current = { items, onMove };
  const dragId = drag?.id ?? null;

  useEffect(() => {
    if (!dragId) return;
    let drop: Drag['drop'] = null;
    const move = (e: PointerEvent) => {
      const el = document.elementFromPoint(e.clientX, e.clientY)?.closest<HTMLElement>('[data-row-id]');
      const list = latest.current.items ?? [];
      const from = list.find((i) => i.id === dragId);
      const to = list.find((i) => i.id === el?.dataset.rowId);
      if (el && from && to && to.id !== from.id && to.parentId === from.parentId && canDrag(to)) {
        const r = el.getBoundingClientRect();
        drop = { id: to.id, after: e.clientY > r.top + r.height / 2 };
      } else drop = null;
      setDrag({ id: dragId, drop });
    };
    const up = () => {
      const { items: list, onMove: moved } = latest.current;
      if (drop && list) moved(moveItem(list, dragId, drop.id, drop.after));
      setDrag(null);
    };
    document.addEventListener('pointermove', move);
    document.addEventListener('pointerup', up);
    return () => {
      document.removeEventListener('pointermove', move);
      document.removeEventListener('pointerup', up);
    };
  }, [dragId]);

  return { drag, startDrag: (id: string) => setDrag({ id, drop: null }) };
}
