// A dialog another area shows once when the main view first appears (the config repair
// suggestions). It is registered like the workspace view, from the area's index.ts, and the shell
// mounts it beside its own requirements dialog; the dialog decides itself whether it has anything to say.
import type { ComponentType } from 'react';

let dialog: ComponentType | null = null;

export function registerStartupDialog(d: ComponentType): void {
  dialog = d;
}
export function startupDialog(): ComponentType | null {
  return dialog;
}
