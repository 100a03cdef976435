// Brings one entry of a pane's current directory up to date after a change to it (properties, an
// opened file sent back). Entries inside expanded subfolders are not refreshed.
import { errorText, invoke } from '../bridge';
import type { FilerPaneModel } from './paneModel';

export async function updateFileInfoByPath(model: FilerPaneModel, path: string, host: string | null): Promise<void> {
  const sep = model.separator;
  const normalized = path.replace(/[/\\]+/g, sep);
  const cut = normalized.lastIndexOf(sep);
  const fileName = normalized.slice(cut + 1);
  const fileDir = cut <= 0 ? sep : normalized.slice(0, cut);
  console.log('[updateFileInfoByPath] remotePath:', path, 'fileName:', fileName, 'fileDir:', fileDir);
  const strip = (p: string) => (p.length > 1 && p.endsWith(sep) ? p.slice(0, -1) : p);
  const dir = strip(model.snapshot().currentPath);
  console.log('[updateFileInfoByPath] normalizedCurrentPath:', dir, 'normalizedFileDir:', strip(fileDir));
  if (strip(fileDir) !== dir) {
    console.log('[updateFileInfoByPath] directory mismatch, skipping update');
    return;
  }
  try {
    const listing = await invoke('filer_list_dir', { ...model.target(), host, path: fileDir });
    const entry = listing.entries.find((e) => e.name === fileName);
    if (!entry) {
      console.log('[updateFileInfoByPath] updatedEntry not found for fileName:', fileName);
      return;
    }
    // Paths compare with every run of separators alike.
    const same = (p: string) => p.replace(/[/\\]+/g, '\\');
    const row = model.snapshot().rows.find((r) => same(r.path) === same(normalized));
    if (row) model.replace(row.node, { ...row.node, entry });
    console.log('[updateFileInfoByPath] updated treeNodes');
  } catch (e) {
    console.error('Failed to update file info by path:', errorText(e));
  }
}
