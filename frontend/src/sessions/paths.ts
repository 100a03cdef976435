// Path texts of the dialogs: where a key is generated, where the key picker starts, how a folder's
// file is named and shown.

// The directory of a new key, in the ~/.ssh form where it lies under a .ssh directory.
export function keyDirectory(defaultDir: string): string {
  const d = defaultDir.trim().replace(/\\/g, '/').replace(/\/+$/, '');
  if (d === '' || d === '~') return '~/.ssh';
  if (d === '~/.ssh' || d.startsWith('~/.ssh/')) return d;
  const m = /\/\.ssh(?=\/|$)/gi;
  let last = -1;
  for (let r = m.exec(d); r; r = m.exec(d)) last = r.index;
  return last < 0 ? d : `~/.ssh${d.slice(last + 5)}`;
}

export function keyName(name: string): string {
  return name.trim().replace(/\\/g, '/').replace(/^\/+/, '');
}

export function keyPath(defaultDir: string, name: string): string {
  return `${keyDirectory(defaultDir)}/${keyName(name)}`;
}

// The directory of a folder's config file, for the key dialog; ~/.ssh for the root.
export function folderDirectory(sourceFile: string | null): string {
  if (!sourceFile) return '~/.ssh';
  return sourceFile.replace(/\\/g, '/').replace(/\/config$/, '');
}

// Where the key picker opens for a row's text: its directory, or the default for a bare name.
export function pickerStart(value: string): string | null {
  const at = Math.max(value.lastIndexOf('/'), value.lastIndexOf('\\'));
  return at < 0 ? null : value.slice(0, at);
}

// A folder file's place below ~/.ssh as "a / b", or null when it has none.
export function folderDisplayPath(sourceFile: string | null): string | null {
  if (!sourceFile) return null;
  const at = sourceFile.indexOf('.ssh');
  if (at < 0) return null;
  const rest = sourceFile
    .slice(at + 4)
    .replace(/^[\\/]/, '')
    .replace(/(^|[\\/])config$/, '');
  const parts = rest.split(/[\\/]/).filter((p) => p !== '');
  return parts.length === 0 ? null : parts.join(' / ');
}

// The config file of a new folder named `name` under the parent file (null: the root, which lies
// beside `rootFile`, the first host's file).
export function newFolderFile(parentFile: string | null, name: string, rootFile: string | null, sep: string): string | null {
  let dir: string;
  if (parentFile) dir = parentFile.replace(/[\\/]config$/, '');
  else {
    const at = rootFile?.indexOf('.ssh') ?? -1;
    if (!rootFile || at < 0) return null;
    dir = rootFile.slice(0, at + 4);
  }
  return `${dir}${sep}${name}${sep}config`;
}
