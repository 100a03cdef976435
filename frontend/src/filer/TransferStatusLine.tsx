// The toolbar's line while a transfer or another long command of the pane runs: which item of how
// many moves, or scp's own progress text, beside a spinner that asks whether to cancel.
import { useTranslation } from 'react-i18next';
import { statusLineShown, statusLineText, transferRunning, type TransferState } from './transferStore';

export function TransferStatusLine({ state, onSpinnerClick }: { state: TransferState; onSpinnerClick: () => void }) {
  const { t } = useTranslation();
  if (!statusLineShown(state)) return null;
  const cancellable = transferRunning(state);
  return (
    <div className="bq-filer-status" data-testid="transfer-status">
      {/* Left to right in a right-aligned box, cut at its start: the end of a long line stays
          visible and no bidi rule moves scp's "%", "/" or ")" to the other end. */}
      <div className="bq-filer-status-text">
        <span dir="ltr" data-testid="transfer-status-text">
          {statusLineText(state, t)}
        </span>
      </div>
      <span
        className={`bq-filer-spinner${cancellable ? ' cancellable' : ''}`}
        data-testid="transfer-spinner"
        role={cancellable ? 'button' : undefined}
        onClick={cancellable ? onSpinnerClick : undefined}
      />
    </div>
  );
}
