// The unsaved-logs dialog bound to the close flow.
import { useSyncExternalStore } from 'react';
import type { CloseFlowController } from './closeFlow';
import { SaveLogConfirmDialog } from './SaveLogConfirmDialog';

export function CloseFlowDialog({ flow }: { flow: CloseFlowController }) {
  const view = useSyncExternalStore(flow.subscribe, flow.get, flow.get);
  return (
    <SaveLogConfirmDialog
      isOpen={view.open}
      rows={view.rows}
      error={view.error}
      onToggle={(id, checked) => flow.setChecked(id, checked)}
      onFormatChange={(id, format) => flow.setFormat(id, format)}
      onSave={() => flow.saveChecked()}
      onDontSave={() => flow.dontSave()}
      onCancel={() => flow.cancel()}
    />
  );
}
