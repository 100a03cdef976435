import { createContext, useContext } from 'react';

// Where pop-ups of the dialog's fields are drawn: an element of the dialog outside every form row
// (so the theme variables still apply), or the page's body when the field stands alone.
export const PopupLayerContext = createContext<HTMLElement | null>(null);

export function usePopupLayer(): HTMLElement {
  return useContext(PopupLayerContext) ?? document.body;
}
