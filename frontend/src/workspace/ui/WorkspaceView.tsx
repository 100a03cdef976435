// The view the shell mounts: the workspace bound to the page's one controller, and the dialog of its
// close flow.
import type { WorkspaceViewProps } from '../../shell';
import { CloseFlowDialog } from '../closeFlow/CloseFlowDialog';
import { closeFlow, workspace } from '../instance';
import { Workspace } from './Workspace';

export function WorkspaceView(props: WorkspaceViewProps) {
  return (
    <>
      <Workspace {...props} controller={workspace} />
      <CloseFlowDialog flow={closeFlow} />
    </>
  );
}
