// The terms the user must accept, and where acceptance is kept.
export const TERMS_VERSION = '2026-08-13.1';
export const TERMS_EFFECTIVE_DATE = new Date(2026, 7, 13); // 13 August 2026
export const ACCEPTED_TERMS_KEY = 'brisquel:accepted-terms-version';

// Accepted exactly when the stored version is the current one.
export function termsAcceptedInStorage(): boolean {
  try {
    return localStorage.getItem(ACCEPTED_TERMS_KEY) === TERMS_VERSION;
  } catch {
    return false;
  }
}

export function storeTermsAccepted(): void {
  try {
    localStorage.setItem(ACCEPTED_TERMS_KEY, TERMS_VERSION);
  } catch {
    // Without storage the terms are asked for again at the next start.
  }
}

export function formatTermsDate(language: string): string {
  return TERMS_EFFECTIVE_DATE.toLocaleDateString(language === 'ja' ? 'ja-JP' : 'en-US', { year: 'numeric', month: 'long', day: 'numeric' });
}
