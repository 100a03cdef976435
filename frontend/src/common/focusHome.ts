// Where typing goes when nothing else holds the focus: the active terminal. The workspace sets the
// home while it is mounted; a menu, panel or dialog that closes gives the focus back to it, unless
// something else took the focus meanwhile (another dialog, a field, the row that opened it).
let home: (() => void) | null = null;

// Returns the function that withdraws this home.
export function setFocusHome(fn: () => void): () => void {
  home = fn;
  return () => {
    if (home === fn) home = null;
  };
}

function focusIsNowhere(doc: Document): boolean {
  const a = doc.activeElement;
  return !a || a === doc.body || !a.isConnected;
}

// Runs after the closing element has left the page and any other focus restore has run. `always`
// is for a press on the workspace itself: the user chose where typing goes, whatever had the focus.
export function returnFocusHome(always = false, doc: Document = document): void {
  setTimeout(() => {
    if (doc.querySelector('[aria-modal="true"]') || (!always && !focusIsNowhere(doc))) return;
    home?.();
  }, 0);
}
