import type { TFunction } from 'i18next';

// How an answer failed once the endpoint was asked, as the native side tells it: whether it was ever
// reached, and when the answer broke, after how many bytes and how.
export interface LlmFailure {
  kind: string;
  bytes: number;
  endpoint: string;
  detail: string;
  seconds: number;
}

// The ways an answer under way breaks, each with its words under aiPanel.failure.how.
const BROKE_OFF = new Set(['stalled', 'cut-short', 'chunked', 'connection', 'endpoint-error', 'not-json', 'too-long']);
// Kinds whose own words do not hold the detail; it follows them in parentheses when there is one.
const DETAIL_AFTER = new Set(['cut-short', 'chunked']);

// The failure in the page's language; the native side's English `message` for anything it does not
// describe (an HTTP status, a setting) or a kind this page does not know.
export function failureText(t: TFunction, failure: LlmFailure | undefined, message: string): string {
  if (!failure) return message;
  const values = { endpoint: failure.endpoint, detail: failure.detail, seconds: failure.seconds, bytes: failure.bytes };
  if (failure.kind === 'unreachable' || failure.kind === 'silent') return t(`aiPanel.failure.${failure.kind}`, values);
  if (!BROKE_OFF.has(failure.kind)) return message;
  const how = t(`aiPanel.failure.how.${failure.kind}`, values);
  const withDetail = DETAIL_AFTER.has(failure.kind) && failure.detail !== '' ? `${how} (${failure.detail})` : how;
  return t('aiPanel.failure.brokeOff', { bytes: failure.bytes, how: withDetail });
}
