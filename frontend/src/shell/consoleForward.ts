import { invoke } from '../bridge';
import { formatConsoleLine } from '../common';

let installed = false;

// From now on console.log and console.error also go to the backend's standard error through
// log_message (errors with "[ERROR] " in front). A failed send is ignored. debug, info and warn stay
// in the page.
export function forwardConsole(): void {
  if (installed) return;
  installed = true;
  const log = console.log.bind(console);
  const error = console.error.bind(console);
  const send = (msg: string) => {
    try {
      invoke('log_message', { msg }).catch(() => {});
    } catch {
      // ignored: forwarding must never break the caller
    }
  };
  console.log = (...args: unknown[]) => {
    log(...args);
    send(formatConsoleLine(args));
  };
  console.error = (...args: unknown[]) => {
    error(...args);
    send(`[ERROR] ${formatConsoleLine(args)}`);
  };
}
