// The interface language: "en" or "ja".
export type UiLanguage = 'en' | 'ja';

export const LANG_STORAGE_KEY = 'lang';

export function isUiLanguage(v: unknown): v is UiLanguage {
  return v === 'en' || v === 'ja';
}

// A stored "lang" of exactly "en" or "ja" wins; otherwise the browser's language decides.
export function detectLanguage(stored: string | null, browserLanguage: string | undefined): UiLanguage {
  if (isUiLanguage(stored)) return stored;
  return (browserLanguage ?? '').toLowerCase().startsWith('ja') ? 'ja' : 'en';
}

// Any value other than "ja" reads as English (an empty settings language included).
export function toUiLanguage(v: unknown): UiLanguage {
  return v === 'ja' ? 'ja' : 'en';
}

export function readStoredLanguage(): string | null {
  try {
    return localStorage.getItem(LANG_STORAGE_KEY);
  } catch {
    return null;
  }
}

export function detectInitialLanguage(): UiLanguage {
  return detectLanguage(readStoredLanguage(), typeof navigator === 'undefined' ? undefined : navigator.language);
}
