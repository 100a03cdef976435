// Dialogs another area keeps mounted for the page's whole life, before and after the workspace
// (the built-in SSH client's questions). The area registers them from its index.ts; the shell
// mounts them once and never unmounts them while the page lives. Each decides itself when it shows.
import type { ComponentType } from 'react';

const dialogs: ComponentType[] = [];

export function registerPageDialog(d: ComponentType): void {
  if (!dialogs.includes(d)) dialogs.push(d);
}
export function pageDialogs(): readonly ComponentType[] {
  return dialogs;
}
