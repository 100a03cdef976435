// Dialogs give the focus back to whatever had it when they opened (a tree row, a button).
import { useEffect } from 'react';

export function useReturnFocus(): void {
  useEffect(() => {
    const before = document.activeElement;
    return () => {
      // The opener may have gone meanwhile (a deleted row); then the focus stays where it fell.
      if (before instanceof HTMLElement && before.isConnected) before.focus();
    };
  }, []);
}
