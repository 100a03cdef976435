// Answers for the native dialogs (BRISQUEL_TEST_DIALOGS), and what the backend asked of them.
import fs from 'node:fs';
import path from 'node:path';
import type { Brisquel } from './fixtures';

// Answers for the native dialogs, one JSON line each, used in order.
export function scriptDialogs(b: Brisquel, answers: unknown[]): { script: string; requests: () => Array<Record<string, string>> } {
  const script = path.join(b.root, 'dialogs.jsonl');
  fs.writeFileSync(script, answers.map((a) => JSON.stringify(a)).join('\n') + '\n');
  const requests = () => {
    const file = `${script}.requests`;
    if (!fs.existsSync(file)) return [];
    return fs
      .readFileSync(file, 'utf8')
      .split('\n')
      .filter((l) => l !== '')
      .map((l) => JSON.parse(l) as Record<string, string>);
  };
  return { script, requests };
}
