// The repair suggestions of the config tree, offered once when the main view first shows. After a
// repair the backend asks the session panel to reload.
import { useEffect, useRef, useState } from 'react';
import { errorText, invoke } from '../bridge';
import { useTranslation } from '../i18n';
import { DialogFrame, usePageKeysIn } from './dialogParts';
import type { SshConfigRepairCandidate } from './commands';
import { ErrorText, useCommandRun } from './dialogBits';

// What each kind of candidate is called and what its repair does.
const kindTexts = {
  missing_include: { title: 'sshConfigRepair.missingInclude', repair: 'sshConfigRepair.removeMissingInclude' },
  orphan_config: { title: 'sshConfigRepair.orphanConfig', repair: 'sshConfigRepair.addParentInclude' },
  included_backup: { title: 'sshConfigRepair.includedBackup', repair: 'sshConfigRepair.moveBackup' },
  config_bom: { title: 'sshConfigRepair.configBom', repair: 'sshConfigRepair.removeBom' },
} as const satisfies Record<SshConfigRepairCandidate['kind'], { title: string; repair: string }>;

// One check per page: the dialog may be mounted again (strict mode, a remount of the main view).
let checked = false;

export function SshConfigRepairDialog() {
  const { t } = useTranslation();
  const [candidates, setCandidates] = useState<SshConfigRepairCandidate[]>([]);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [dismissed, setDismissed] = useState(false);
  const { busy, error, run } = useCommandRun();
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    if (!checked) {
      checked = true;
      invoke('inspect_ssh_config_integrity')
        .then((list) => {
          if (!alive.current) return;
          setCandidates(list);
          setSelected(new Set(list.map((c) => c.id)));
        })
        .catch((e: unknown) => console.error('[ssh-config-integrity]', errorText(e)));
    }
    return () => {
      alive.current = false;
    };
  }, []);

  const open = !dismissed && candidates.length > 0;
  usePageKeysIn(open, (e) => {
    if (e.key !== 'Escape' || busy) return;
    e.preventDefault();
    e.stopPropagation();
    setDismissed(true);
  });
  if (!open) return null;

  const repair = () =>
    run(async () => {
      await invoke('apply_ssh_config_repairs', { candidateIds: candidates.filter((c) => selected.has(c.id)).map((c) => c.id) });
      setDismissed(true);
    });
  const toggle = (id: string, on: boolean) =>
    setSelected((s) => {
      const next = new Set(s);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  return (
    <DialogFrame
      className="bq-session-dialog bq-repair-dialog"
      title={
        <span className="bq-session-title-row">
          {t('sshConfigRepair.title')}
          <button type="button" className="bq-icon-button" aria-label={t('common.cancel')} onClick={() => setDismissed(true)}>
            ✕
          </button>
        </span>
      }
      buttons={
        <>
          <button type="button" className="bordered" disabled={busy} onClick={() => setDismissed(true)}>
            {t('common.cancel')}
          </button>
          <button type="button" className="bordered btnDefault" disabled={busy || selected.size === 0} onClick={() => void repair()}>
            {t('sshConfigRepair.repair')}
          </button>
        </>
      }
    >
      <p>{t('sshConfigRepair.message')}</p>
      <ul className="bq-repair-list" data-testid="repair-candidates">
        {candidates.map((c, i) => (
          <li key={c.id}>
            <label>
              <input type="checkbox" autoFocus={i === 0} checked={selected.has(c.id)} onChange={(e) => toggle(c.id, e.target.checked)} />
              <b>{t(kindTexts[c.kind].title)}</b>
            </label>
            <div>
              <code>{c.config_path}</code>
            </div>
            {c.include_path !== null && (
              <div>
                <code>{`Include ${c.include_path}`}</code>
              </div>
            )}
            <div className="bq-session-note">{t(kindTexts[c.kind].repair)}</div>
          </li>
        ))}
      </ul>
      <ErrorText text={error} />
    </DialogFrame>
  );
}

// For tests: the next mount checks again.
export function resetRepairCheckForTests(): void {
  checked = false;
}
