// Small pieces the session dialogs share: the announced error line, the folder choices, and a
// command run that keeps its error text and refuses a second run while the first is going.
import { useRef, useState } from 'react';
import { errorText } from '../bridge';
import { failureText } from '../common';
import { useTranslation } from '../i18n';
import { foldersDepthFirst, type TreeItem } from './tree';

// A backend failure shown here reads in the interface language where the text is this program's own.
export function ErrorText({ text, id, testId }: { text?: string | null; id?: string; testId?: string }) {
  const { t } = useTranslation();
  if (!text) return null;
  return (
    <div role="alert" id={id} className="bq-session-error" data-testid={testId}>
      {failureText(text, t)}
    </div>
  );
}

// The options of a folder selector: the remote root (value "") and every folder depth first,
// indented by its level. `skip` leaves folders out (a folder cannot move into itself).
export function FolderOptions({ items, skip }: { items: readonly TreeItem[]; skip?: ReadonlySet<string> }) {
  const { t } = useTranslation();
  return (
    <>
      <option value="">{t('sessionPanel.remote')}</option>
      {foldersDepthFirst(items)
        .filter(({ folder }) => !skip?.has(folder.id))
        .map(({ folder, level }) => (
          <option key={folder.id} value={folder.sourceFile ?? ''}>
            {`${' '.repeat(level - 1)}└ ${folder.name}`}
          </option>
        ))}
    </>
  );
}

export function useCommandRun() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  // A ref, not the state: two clicks within one render must not both start.
  const running = useRef(false);
  const run = async (fn: () => Promise<unknown>): Promise<void> => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError('');
    try {
      await fn();
    } catch (e) {
      setError(errorText(e));
    } finally {
      running.current = false;
      setBusy(false);
    }
  };
  return { busy, error, setError, run };
}
