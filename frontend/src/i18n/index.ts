// Translations: one namespace, keys grouped by area, English as the fallback. Inserted values are not
// escaped (React escapes what it renders).
import i18next, { type i18n as I18n } from 'i18next';
import { initReactI18next } from 'react-i18next';
import en from './en';
import ja from './ja';
import { detectInitialLanguage, LANG_STORAGE_KEY, toUiLanguage, type UiLanguage } from './language';

export type { UiLanguage } from './language';
export { detectInitialLanguage, detectLanguage, isUiLanguage, readStoredLanguage, toUiLanguage, LANG_STORAGE_KEY } from './language';
export { useTranslation, Trans } from 'react-i18next';

export const resources = { en: { translation: en }, ja: { translation: ja } } as const;

export const i18n: I18n = i18next;

export function initI18n(lng: UiLanguage = detectInitialLanguage()): I18n {
  if (!i18next.isInitialized) {
    void i18next.use(initReactI18next).init({
      resources,
      lng,
      fallbackLng: 'en',
      interpolation: { escapeValue: false },
      initAsync: false,
    });
  } else if (i18next.language !== lng) {
    void i18next.changeLanguage(lng);
  }
  return i18next;
}

// Stores the language under "lang" and switches every text to it.
export function setUiLanguage(lang: string): UiLanguage {
  const l = toUiLanguage(lang);
  try {
    localStorage.setItem(LANG_STORAGE_KEY, l);
  } catch {
    // Without storage the choice lasts for this page only.
  }
  void i18next.changeLanguage(l);
  return l;
}
