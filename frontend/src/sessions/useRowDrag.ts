// Pointer drag of the reorder mode: the drop line follows the row under the pointer, before or after
// it by half its height; only a sibling whose line the dragged row's file holds takes the drop.
import { useEffect, useRef, useState } from 'react';
import { canDropBeside, moveItem } from './reorder';
import type { TreeItem } from './tree';

export interface Drag {
  id: string;
  drop: { id: string; after: boolean } | null;
}

export function useRowDrag(items: readonly TreeItem[] | null, rootFile: string | null, onMove: (items: readonly TreeItem[]) => void) {
  const [drag, setDrag] = useState<Drag | null>(null);
  const latest = useRef({ items, rootFile, onMove });
  latest.current = { items, rootFile, onMove };
  const dragId = drag?.id ?? null;

  useEffect(() => {
    if (!dragId) return;
    let drop: Drag['drop'] = null;
    const move = (e: PointerEvent) => {
      const el = document.elementFromPoint(e.clientX, e.clientY)?.closest<HTMLElement>('[data-row-id]');
      const list = latest.current.items ?? [];
      const from = list.find((i) => i.id === dragId);
      const to = list.find((i) => i.id === el?.dataset.rowId);
      if (el && from && to && canDropBeside(from, to, latest.current.rootFile)) {
        const r = el.getBoundingClientRect();
        drop = { id: to.id, after: e.clientY > r.top + r.height / 2 };
      } else drop = null;
      setDrag({ id: dragId, drop });
    };
    const up = () => {
      const { items: list, rootFile: root, onMove: moved } = latest.current;
      if (drop && list) moved(moveItem(list, dragId, drop.id, drop.after, root));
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
