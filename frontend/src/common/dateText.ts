// Dates and times as the interface language writes them, not as the browser's own locale does:
// a Japanese interface in an English browser still shows 2026/12/17 10:41:00.
const LOCALES: Readonly<Record<string, string>> = { ja: 'ja-JP', en: 'en-US' };

// `when`: milliseconds since the epoch (0 or less: never) or an ISO date text.
export function dateTimeText(when: number | string, language: string): string {
  const date = new Date(when);
  if (Number.isNaN(date.getTime()) || (typeof when === 'number' && when <= 0)) return '-';
  return date.toLocaleString(LOCALES[language] ?? LOCALES.en);
}
