// The console line of a call that failed: what was attempted, then the backend's reason in words.
import { errorText } from '../bridge';

export function logError(prefix: string, e: unknown): void {
  console.error(prefix, errorText(e));
}
