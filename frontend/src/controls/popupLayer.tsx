import { createContext, useContext, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

// Menus and dialogs are drawn into one layer at the end of the themed root, above every pane. Drawn
// where they are opened, inside a pane's cell, they were stacked with that cell, and the next pane in
// the grid covered them. The layer stays inside the root, so the theme's variables still apply.
const LayerContext = createContext<HTMLElement | null>(null);

// Provides the layer to everything inside it; the layer element itself is its last child.
export function PopupLayer({ children }: { children: ReactNode }) {
  const [layer, setLayer] = useState<HTMLDivElement | null>(null);
  return (
    <LayerContext.Provider value={layer}>
      {children}
      <div ref={setLayer} className="bq-popup-layer" data-testid="popup-layer" />
    </LayerContext.Provider>
  );
}

// Draws a menu or dialog in the layer; in place where no layer is provided (a control on its own).
export function InPopupLayer({ children }: { children: ReactNode }) {
  const layer = useContext(LayerContext);
  return layer ? createPortal(children, layer) : <>{children}</>;
}
