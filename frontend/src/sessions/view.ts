// What the panel shows of the tree: the chosen sort, the filter and the rows that are open.
import { folderPath, LOCAL_ROOT, REMOTE_ROOT, type HostItem, type TreeItem } from './tree';

export type SortKey = 'displayName' | 'alias' | 'host';
export type SortChoice = null | { key: SortKey; dir: 'asc' | 'desc' };

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

function sortText(h: HostItem, key: SortKey): string {
  if (key === 'displayName') return h.displayName?.trim() || h.name;
  if (key === 'alias') return h.name;
  return `${h.host}${h.user ?? ''}`;
}

// Within each parent only the hosts move, among the places hosts hold; folders keep theirs.
export function sortItems(items: readonly TreeItem[], sort: SortChoice): TreeItem[] {
  if (!sort) return [...items];
  const sign = sort.dir === 'asc' ? 1 : -1;
  const out = [...items];
  const places = new Map<string, number[]>();
  items.forEach((item, at) => {
    if (item.type !== 'ssh') return;
    const list = places.get(item.parentId) ?? [];
    list.push(at);
    places.set(item.parentId, list);
  });
  for (const at of places.values()) {
    const hosts = at.map((i) => items[i] as HostItem);
    hosts.sort((a, b) => sign * (collator.compare(sortText(a, sort.key), sortText(b, sort.key)) || collator.compare(a.name, b.name)));
    at.forEach((i, n) => (out[i] = hosts[n]));
  }
  return out;
}

export interface FilterResult {
  shown: Set<string>;
  // Folders displayed open while the query is active, whatever the stored expanded set says.
  forcedOpen: Set<string>;
}

export function filterItems(items: readonly TreeItem[], query: string): FilterResult | null {
  const q = query.trim().toLowerCase();
  if (q === '') return null;
  const byId = new Map(items.map((i) => [i.id, i]));
  const shown = new Set<string>([REMOTE_ROOT, LOCAL_ROOT]);
  for (const item of items) {
    if (item.parentId === LOCAL_ROOT) shown.add(item.id);
    if (item.type !== 'ssh') continue;
    const texts = [item.displayName, item.name, item.host, item.user, ...folderPath(items, item).map((f) => f.name)];
    if (!texts.some((t) => t?.toLowerCase().includes(q))) continue;
    shown.add(item.id);
    for (let p = byId.get(item.parentId); p; p = p.parentId ? byId.get(p.parentId) : undefined) shown.add(p.id);
  }
  const forcedOpen = new Set([...shown].filter((id) => byId.get(id)?.type === 'folder' && id !== LOCAL_ROOT));
  return { shown, forcedOpen };
}

export interface Row {
  item: TreeItem;
  level: number;
  hasChildren: boolean;
  expanded: boolean;
}

// The rows in display order: depth first from the roots, children of open folders only.
export function visibleRows(items: readonly TreeItem[], expanded: ReadonlySet<string>, filter: FilterResult | null): Row[] {
  const kids = new Map<string | null, TreeItem[]>();
  for (const i of items) {
    if (filter && !filter.shown.has(i.id)) continue;
    const list = kids.get(i.parentId) ?? [];
    list.push(i);
    kids.set(i.parentId, list);
  }
  const rows: Row[] = [];
  const walk = (parentId: string | null, level: number) => {
    for (const item of kids.get(parentId) ?? []) {
      const open = item.type === 'folder' && (expanded.has(item.id) || !!filter?.forcedOpen.has(item.id));
      rows.push({ item, level, hasChildren: (kids.get(item.id)?.length ?? 0) > 0, expanded: open });
      if (open) walk(item.id, level + 1);
    }
  };
  walk(null, 0);
  return rows;
}
