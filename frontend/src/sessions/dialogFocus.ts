// Dialogs give the focus back to whatever had it when they opened (a tree row, a button).
import { useEffect, useState } from 'react';

// Call when a dialog or confirmation opens; the returned function gives the focus back. The opener
// may have gone meanwhile (a deleted row); then the focus stays where it fell.
export function rememberFocus(): () => void {
  const before = document.activeElement;
  return () => {
    if (before instanceof HTMLElement && before.isConnected) before.focus();
  };
}

export function useReturnFocus(): void {
  // Taken while rendering: an autoFocus field inside the dialog takes the focus before effects run.
  const [restore] = useState(rememberFocus);
  useEffect(() => restore, [restore]);
}
