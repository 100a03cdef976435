import { useId, useRef, type ReactNode } from 'react';
import './controls.css';
import { useTabTrap } from './pageKeys';
import { useFocusHomeOnClose } from './focusHome';
import { InPopupLayer } from './popupLayer';

// The overlay and box every modal dialog shares: a click on the overlay does nothing, Tab stays inside.
export function DialogFrame({ title, children, buttons, className }: { title: ReactNode; children: ReactNode; buttons: ReactNode; className?: string }) {
  const titleId = useId();
  const boxRef = useRef<HTMLDivElement>(null);
  useTabTrap(boxRef);
  useFocusHomeOnClose();
  return (
    <InPopupLayer>
      <div className="bq-dialog-overlay">
        <div ref={boxRef} className={`bq-dialog${className ? ` ${className}` : ''}`} role="dialog" aria-modal="true" aria-labelledby={titleId}>
          <div id={titleId} className="bq-dialog-title">
            {title}
          </div>
          <div className="bq-dialog-body">{children}</div>
          <div className="bq-dialog-buttons">{buttons}</div>
        </div>
      </div>
    </InPopupLayer>
  );
}

// Runs an action that may be asynchronous at most once at a time: a second call while the first
// still runs is dropped. Returns whether the call ran.
export function useSingleFlight() {
  const busy = useRef(false);
  return {
    isBusy: () => busy.current,
    run: async (fn: () => unknown): Promise<boolean> => {
      if (busy.current) return false;
      busy.current = true;
      try {
        await fn();
      } finally {
        busy.current = false;
      }
      return true;
    },
  };
}
