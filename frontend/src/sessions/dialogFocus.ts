// Dialogs give the focus back to whatever had it when they opened (a tree row, a button).
import { useEffect, useState } from 'react';

export function useReturnFocus(): void {
  // Read while rendering: an autoFocus field inside the dialog takes the focus before effects run.
  const [before] = useState(() => document.activeElement);
  useEffect(
    () => () => {
      // The opener may have gone meanwhile (a deleted row); then the focus stays where it fell.
      if (before instanceof HTMLElement && before.isConnected) before.focus();
    },
    [before],
  );
}
