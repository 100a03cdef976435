// A tmpfs, private to this user, as the program's runtime directory (where the pane logs are): a disk
// that fills after `bytes`, or one that is read-only from the start. Mounting needs root; null
// otherwise (the test skips).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export interface SmallRuntime {
  dir: string;
  // Mounts it again with other options ("size=8m", "ro"), keeping what it holds.
  remount: (options: string) => void;
  unmount: () => void;
}

export function smallRuntimeDir(root: string, bytes: number, readOnly = false): SmallRuntime | null {
  const dir = path.join(root, 'small-runtime');
  fs.mkdirSync(dir, { mode: 0o700 });
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${bytes},mode=0700,uid=${process.getuid!()}${readOnly ? ',ro' : ''}`, 'tmpfs', dir]);
  } catch {
    return null;
  }
  return {
    dir,
    remount: (options) => execFileSync('mount', ['-o', `remount,${options}`, dir]),
    unmount: () => execFileSync('umount', ['-l', dir]), // lazily: a program still running in it keeps it until it ends
  };
}
