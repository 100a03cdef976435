import { describe, expect, it } from 'vitest';
import { findEndpoint, TOKEN_STORAGE_KEY, type EndpointEnv } from './endpoint';

const TOKEN = '0123456789abcdef'.repeat(4);

function env(over: Partial<EndpointEnv> & { hash?: string; port?: string; stored?: string }) {
  const store = new Map<string, string>();
  if (over.stored !== undefined) store.set(TOKEN_STORAGE_KEY, over.stored);
  const replaced: string[] = [];
  const e: EndpointEnv = {
    injected: over.injected,
    location: { hash: over.hash ?? '', port: over.port ?? '8123', pathname: '/', search: '' },
    history: { replaceState: (_d, _u, url) => replaced.push(url ?? '') },
    storage: { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => void store.set(k, v) },
  };
  return { e, store, replaced };
}

describe('findEndpoint', () => {
  it('uses the values the desktop window injects', () => {
    const { e, replaced } = env({ injected: { port: 4000, token: TOKEN }, hash: '#token=ffff' });
    expect(findEndpoint(e)).toEqual({ port: 4000, token: TOKEN });
    expect(replaced).toEqual([]);
  });

  it('takes the token from the fragment, removes it from the address and keeps it for a reload', () => {
    const { e, store, replaced } = env({ hash: `#token=${TOKEN}` });
    expect(findEndpoint(e)).toEqual({ port: 8123, token: TOKEN });
    expect(replaced).toEqual(['/']);
    expect(store.get(TOKEN_STORAGE_KEY)).toBe(TOKEN);
    // The reload: no fragment any more.
    e.location.hash = '';
    expect(findEndpoint(e)).toEqual({ port: 8123, token: TOKEN });
  });

  it('prefers a new fragment over a stored token', () => {
    const newer = 'fe'.repeat(32);
    const { e, store } = env({ hash: `#token=${newer}`, stored: TOKEN });
    expect(findEndpoint(e)?.token).toBe(newer);
    expect(store.get(TOKEN_STORAGE_KEY)).toBe(newer);
  });

  it.each([
    ['no token anywhere', {}],
    ['a token that is not hex', { hash: '#token=<script>' }],
    ['a page without a port', { hash: `#token=${TOKEN}`, port: '' }],
    ['an injected object without a token', { injected: { port: 4000 } }],
  ])('gives null for %s', (_name, over) => {
    expect(findEndpoint(env(over as never).e)).toBeNull();
  });
});
