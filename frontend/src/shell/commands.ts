import type { NoArgs } from '../bridge';

export type CheckStartupRequirementsCommand = { args: NoArgs; result: { missing: Array<{ key: string }> } };

declare module '../bridge/types' {
  interface Commands {
    check_startup_requirements: CheckStartupRequirementsCommand;
    // The live panes and the last page's description of its workspace (parsed by parseLiveWorkspace).
    get_live_workspace: { args: NoArgs; result: unknown };
  }
}
