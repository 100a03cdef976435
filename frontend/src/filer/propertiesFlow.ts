// The properties flow: which entries the dialog shows and changes, and applying the answer. Only the
// changes the user made are sent: the bits when they were changed in the dialog (each target keeping
// its own set-id and sticky bits), the ownership when the owner or group field was edited. So nothing
// of the first target is copied onto the others. A target whose mode the listing did not give gets
// no mode at all: a mode built from a guess would take away bits it has.
import { errorText, invoke } from '../bridge';
import type { FilerPaneApi } from './actions';
import { updateFileInfoByPath } from './entryRefresh';
import { isKnownMode, modeOfAttributes, ownershipText, paddedOctal, specialDigit } from './permissions';
import type { FileEntry } from './types';

export interface PropertiesTarget {
  path: string;
  entry: FileEntry;
}

// What the dialog was opened with and what the user answered.
export interface PropertiesAnswer {
  octal: string;
  owner: string;
  group: string;
  initialOctal: string;
  initialOwner: string;
  initialGroup: string;
}

export function selectionTargets(pane: FilerPaneApi): PropertiesTarget[] {
  return pane.model.snapshot().selected.map((node) => ({ path: pane.model.nodePath(node), entry: node.entry }));
}

export function currentDirectoryTarget(pane: FilerPaneApi): PropertiesTarget {
  const path = pane.model.snapshot().currentPath;
  const pieces = path.split(/[/\\]/).filter((p) => p !== '');
  const name = pieces.length > 0 ? pieces[pieces.length - 1] : path;
  // The listing holds the folder's entries, not the folder itself: its mode is not known here.
  return { path, entry: { name, is_dir: true, is_symlink: false, size: -1, created: '', modified: '', owner: '', group: '', attributes: null } };
}

// The calls the answer needs, one per target that changes: [path, mode, owner].
export function plannedCalls(targets: readonly PropertiesTarget[], a: PropertiesAnswer): Array<{ path: string; mode: string | null; owner: string | null }> {
  const bitsChanged = paddedOctal(a.octal) !== paddedOctal(a.initialOctal);
  const ownerEdited = a.owner !== a.initialOwner || a.group !== a.initialGroup;
  const owner = ownerEdited ? ownershipText(a.owner, a.group) : null;
  const out: Array<{ path: string; mode: string | null; owner: string | null }> = [];
  for (const t of targets) {
    const attrs = t.entry.attributes;
    if (!isKnownMode(attrs)) {
      if (owner !== null) out.push({ path: t.path, mode: null, owner });
      continue;
    }
    const current = modeOfAttributes(attrs);
    const mode = bitsChanged ? `${specialDigit(attrs)}${paddedOctal(a.octal)}` : current;
    if (mode === current && owner === null) continue;
    out.push({ path: t.path, mode, owner });
  }
  return out;
}

// Sends the planned calls in order, waiting for each, then refreshes the changed entries. The first
// failure stops the loop; entries changed before it keep their change.
export async function applyProperties(pane: FilerPaneApi, targets: readonly PropertiesTarget[], answer: PropertiesAnswer): Promise<{ ok: true } | { ok: false; error: string }> {
  const { model } = pane;
  const calls = plannedCalls(targets, answer);
  try {
    await pane.transfers.withBusy(async () => {
      for (const c of calls) await invoke('filer_chmod', { ...model.target(), path: c.path, mode: c.mode, owner: c.owner });
      for (const c of calls) await updateFileInfoByPath(model, c.path, model.host);
    });
  } catch (e) {
    return { ok: false, error: errorText(e) };
  }
  model.clearSelection();
  return { ok: true };
}
