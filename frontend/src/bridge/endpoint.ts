// Where the backend listens and the token that opens it.
// - Desktop window: a user script sets window.__BRISQUEL_BRIDGE__ = {port, token} before the page runs.
// - Serve mode: the page is opened as http://127.0.0.1:PORT/#token=HEX. The token is taken out of the
//   address bar at once (so it is not left in history or shown) and kept in sessionStorage, so that a
//   reload of the same tab still finds it.

export interface Endpoint {
  port: number;
  token: string;
}

export interface EndpointEnv {
  injected?: { port?: unknown; token?: unknown } | undefined;
  location: { hash: string; port: string; pathname: string; search: string };
  history: { replaceState(data: unknown, unused: string, url?: string): void } | null;
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
}

export const TOKEN_STORAGE_KEY = 'brisquel-bridge-token';
const TOKEN_PATTERN = /^[0-9a-fA-F]{16,256}$/;

function validPort(p: unknown): number | null {
  const n = typeof p === 'string' ? Number(p) : p;
  return typeof n === 'number' && Number.isInteger(n) && n > 0 && n < 65536 ? n : null;
}

function validToken(t: unknown): string | null {
  return typeof t === 'string' && TOKEN_PATTERN.test(t) ? t : null;
}

export function findEndpoint(env: EndpointEnv): Endpoint | null {
  if (env.injected) {
    const port = validPort(env.injected.port);
    const token = validToken(env.injected.token);
    return port !== null && token !== null ? { port, token } : null;
  }
  const port = validPort(env.location.port);
  const fromHash = new URLSearchParams(env.location.hash.replace(/^#/, '')).get('token');
  if (fromHash !== null) {
    env.history?.replaceState(null, '', env.location.pathname + env.location.search);
    const token = validToken(fromHash);
    if (token !== null) {
      try {
        env.storage?.setItem(TOKEN_STORAGE_KEY, token);
      } catch {
        // Storage may be unavailable; this load still works, only a reload will not.
      }
    }
    return port !== null && token !== null ? { port, token } : null;
  }
  let stored: string | null = null;
  try {
    stored = env.storage?.getItem(TOKEN_STORAGE_KEY) ?? null;
  } catch {
    stored = null;
  }
  const token = validToken(stored);
  return port !== null && token !== null ? { port, token } : null;
}

// True in the desktop window, whose program handed the page its endpoint (and which reports files
// dropped on it); false in a browser.
export function inDesktopWindow(): boolean {
  return (window as unknown as { __BRISQUEL_BRIDGE__?: unknown }).__BRISQUEL_BRIDGE__ !== undefined;
}

export function browserEndpoint(): Endpoint | null {
  const w = window as unknown as { __BRISQUEL_BRIDGE__?: { port?: unknown; token?: unknown } };
  let storage: Storage | null = null;
  try {
    storage = window.sessionStorage;
  } catch {
    storage = null;
  }
  return findEndpoint({ injected: w.__BRISQUEL_BRIDGE__, location: window.location, history: window.history, storage });
}
