import { useEffect } from 'react';
import { returnFocusHome } from '../common';

// A menu, panel or dialog that calls this gives the focus back to the active terminal when it closes.
export function useFocusHomeOnClose(): void {
  useEffect(() => () => returnFocusHome(), []);
}
