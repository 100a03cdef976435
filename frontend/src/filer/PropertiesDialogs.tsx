// The properties action (toolbar and context menu) and its dialog over the pane. Every pane offers it:
// the local pane is a Linux file system, with modes and owners like a WSL or remote one.
import { registerFilerAction, type FilerPaneApi } from './actions';
import { FilePropertiesDialog } from './FilePropertiesDialog';
import { PaneSlot, registerFilerDialog, useSlot } from './flowDialogs';
import { isKnownMode, octalFromFlags, flagsFromAttributes } from './permissions';
import { applyProperties, currentDirectoryTarget, selectionTargets, type PropertiesTarget } from './propertiesFlow';

const slot = new PaneSlot<PropertiesTarget[] | null>(null);

registerFilerAction({
  id: 'properties',
  label: 'filerPane.properties',
  toolbar: {
    title: (c, t) => t(c.pane.model.snapshot().selected.length > 0 ? 'filerPane.propertiesTitle' : 'filerPane.propertiesDisabledTitle'),
    enabled: (c) => c.pane.model.snapshot().selected.length > 0,
  },
  run: (ctx) => {
    const { pane } = ctx;
    const hasSelection = pane.model.snapshot().selected.length > 0;
    slot.set(pane.model, hasSelection ? selectionTargets(pane) : [currentDirectoryTarget(pane)]);
  },
});

function PropertiesDialogs({ pane }: { pane: FilerPaneApi }) {
  const { model } = pane;
  const targets = useSlot(slot, model);
  const first = targets?.[0];
  const many = (targets?.length ?? 0) > 1;
  const attributes = first?.entry.attributes;
  const modeKnown = isKnownMode(attributes);
  const mode = modeKnown ? attributes : '';
  const owner = first?.entry.owner ?? '';
  const group = first?.entry.group ?? '';
  const close = () => slot.set(model, null);

  const confirm = async (octal: string, newOwner: string, newGroup: string) => {
    if (!targets || targets.length === 0) return;
    const r = await applyProperties(pane, targets, {
      octal,
      owner: newOwner,
      group: newGroup,
      initialOctal: octalFromFlags(flagsFromAttributes(mode)),
      initialOwner: owner,
      initialGroup: group,
    });
    close();
    if (!r.ok) model.showError(`Failed to change properties: ${r.error}`);
  };

  return (
    <FilePropertiesDialog
      isOpen={targets !== null && first !== undefined}
      filePath={many ? `${targets!.length} files selected` : (first?.path ?? '')}
      fileName={many ? `${targets!.length} items` : (first?.entry.name ?? '')}
      currentMode={mode}
      modeKnown={modeKnown}
      currentOwner={owner}
      currentGroup={group}
      onConfirm={confirm}
      onCancel={close}
    />
  );
}

registerFilerDialog(PropertiesDialogs);
