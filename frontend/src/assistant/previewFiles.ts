// The file preview's tabs: which picked files open, which tab becomes active, which error shows.

export interface PreviewFile {
  id: string;
  name: string;
  extension: string;
  content: string;
}

export type PreviewError = 'unsupported' | 'readError' | null;

export interface PreviewState {
  files: PreviewFile[];
  activeId: string | null;
  error: PreviewError;
}

const SUPPORTED_EXTENSIONS = ['txt', 'md'];
export const PICKER_ACCEPT = '.txt,.md,text/plain,text/markdown';

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return (dot < 0 ? name : name.slice(dot + 1)).toLowerCase();
}

export interface PickedFile {
  name: string;
  text: () => Promise<string>;
}

// Opens the supported files of one selection, in order, after the open ones; the last becomes active.
export async function openPicked(state: PreviewState, picked: readonly PickedFile[], now = Date.now()): Promise<PreviewState> {
  if (picked.length === 0) return state;
  const supported = picked.filter((f) => SUPPORTED_EXTENSIONS.includes(extensionOf(f.name)));
  const leftOut = supported.length < picked.length;
  let failed = false;
  const read: PreviewFile[] = [];
  for (const [index, f] of supported.entries()) {
    try {
      const content = await f.text();
      read.push({ id: `${now}-${index}-${f.name}`, name: f.name, extension: extensionOf(f.name), content });
    } catch {
      failed = true;
    }
  }
  const files = [...state.files, ...read];
  const last = read[read.length - 1];
  return {
    files,
    activeId: last ? last.id : state.activeId,
    error: failed ? 'readError' : leftOut ? 'unsupported' : null,
  };
}

// Closing the active tab activates the one now at its place, else the new last one, else none.
export function closeTab(state: PreviewState, id: string): PreviewState {
  const at = state.files.findIndex((f) => f.id === id);
  if (at < 0) return state;
  const files = state.files.filter((f) => f.id !== id);
  if (state.activeId !== id) return { ...state, files };
  const next = files[at] ?? files[files.length - 1] ?? null;
  return { ...state, files, activeId: next ? next.id : null };
}
