// The pane's bottom bar: the registered actions' buttons in their groups, then the status line.
import { useTranslation } from 'react-i18next';
import { actionGroups, TOOLBAR_GROUPS, useFilerActionsVersion, type FilerActionContext } from './actions';
import type { TransferState } from './transferStore';
import { TransferStatusLine } from './TransferStatusLine';

export function FilerToolbar({ ctx, transfer, onSpinnerClick }: { ctx: FilerActionContext; transfer: TransferState; onSpinnerClick: () => void }) {
  const { t } = useTranslation();
  useFilerActionsVersion();
  const groups = actionGroups(TOOLBAR_GROUPS, (a) => a.toolbar !== undefined);
  // A narrow pane wraps the bar a whole group at a time, so every button stays in the pane and a
  // group's buttons stay together.
  return (
    <div className="bq-filer-toolbar" data-testid="filer-toolbar">
      {groups.map((g) => (
        <span key={g[0].id} className="bq-filer-toolbar-group">
          {g.map((a) => {
            const Icon = a.icon;
            return (
              <button
                key={a.id}
                type="button"
                className="bq-filer-tool"
                data-action={a.id}
                aria-label={t(a.label)}
                title={a.toolbar!.title(ctx, t)}
                disabled={!a.toolbar!.enabled(ctx)}
                onClick={(e) => {
                  const r = e.currentTarget.getBoundingClientRect();
                  void Promise.resolve(a.run({ ...ctx, anchor: { x: r.right + 2, y: r.top, opener: e.currentTarget } })).catch((err: unknown) =>
                    console.error(`[FilerPane] ${a.id} failed:`, String(err)),
                  );
                }}
              >
                {Icon ? <Icon /> : t(a.label)}
              </button>
            );
          })}
        </span>
      ))}
      <TransferStatusLine state={transfer} onSpinnerClick={onSpinnerClick} />
    </div>
  );
}
