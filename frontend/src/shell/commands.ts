import type { NoArgs } from '../bridge';

export type CheckStartupRequirementsCommand = { args: NoArgs; result: { missing: Array<{ key: string }> } };

declare module '../bridge/types' {
  interface Commands {
    check_startup_requirements: CheckStartupRequirementsCommand;
  }
}
