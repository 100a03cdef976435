// The dialogs of the flows that plug into a file pane. A flow registers one component, which the pane
// renders with its own functions; the component keeps its open state in a per-pane slot, so the pane
// needs no field of its own for it.
import { useSyncExternalStore, type ComponentType } from 'react';
import { Emitter } from '../common';
import type { FilerPaneApi } from './actions';
import type { FilerPaneModel } from './paneModel';

const dialogs: Array<ComponentType<{ pane: FilerPaneApi }>> = [];

export function registerFilerDialog(dialog: ComponentType<{ pane: FilerPaneApi }>): void {
  if (!dialogs.includes(dialog)) dialogs.push(dialog);
}

export function filerDialogs(): ReadonlyArray<ComponentType<{ pane: FilerPaneApi }>> {
  return dialogs;
}

// A value per pane (keyed by its model) that a component reads with useSlot.
export class PaneSlot<T> {
  private readonly values = new WeakMap<FilerPaneModel, T>();
  private readonly changed = new Emitter();
  constructor(private readonly initial: T) {}

  get(model: FilerPaneModel): T {
    return this.values.has(model) ? (this.values.get(model) as T) : this.initial;
  }

  set(model: FilerPaneModel, value: T): void {
    this.values.set(model, value);
    this.changed.emit();
  }

  readonly subscribe = this.changed.on;
}

export function useSlot<T>(slot: PaneSlot<T>, model: FilerPaneModel): T {
  return useSyncExternalStore(slot.subscribe, () => slot.get(model), () => slot.get(model));
}
