// The view the shell mounts: the workspace bound to the page's one controller.
import type { WorkspaceViewProps } from '../../shell';
import { workspace } from '../instance';
import { Workspace } from './Workspace';

export function WorkspaceView(props: WorkspaceViewProps) {
  return <Workspace {...props} controller={workspace} />;
}
