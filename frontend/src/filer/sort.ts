// Sorting of listing entries by one of the seven columns. Only the name column groups folders.
import type { FileEntry } from './types';

const TEXT_FIELDS = ['owner', 'group', 'attributes', 'created', 'modified'] as const;
const collator = new Intl.Collator();

function compare(a: FileEntry, b: FileEntry, column: number): number {
  if (column === 0) {
    if (a.is_dir !== b.is_dir) return a.is_dir ? -1 : 1;
    return collator.compare(a.name, b.name);
  }
  if (column === 1) return a.size - b.size;
  const field = TEXT_FIELDS[column - 2];
  if (field === undefined) return 0;
  return collator.compare(a[field] ?? '', b[field] ?? '');
}

export function sortFilerEntries(entries: readonly FileEntry[], column: number, ascending: boolean): FileEntry[] {
  const sign = ascending ? 1 : -1;
  return [...entries].sort((a, b) => sign * compare(a, b, column));
}
