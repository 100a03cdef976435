import i18next from 'i18next';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { initI18n } from '../i18n';
import { failureText, type LlmFailure } from './failureText';

beforeAll(() => {
  initI18n('en');
});
afterAll(() => {
  void i18next.changeLanguage('en');
});

const E = 'http://127.0.0.1:9/v1/chat/completions';
const f = (kind: string, more: Partial<LlmFailure> = {}): LlmFailure => ({ kind, bytes: 180, endpoint: E, detail: '', seconds: 0, ...more });

describe('failureText', () => {
  it.each([
    ['en', f('unreachable', { detail: 'Connection refused', bytes: 0 }), `Could not reach the LLM endpoint ${E}: Connection refused`],
    ['ja', f('unreachable', { detail: 'Connection refused', bytes: 0 }), `LLMエンドポイント ${E} に接続できませんでした: Connection refused`],
    ['en', f('silent', { seconds: 60, bytes: 0 }), `The LLM endpoint ${E} sent nothing for 60 s`],
    ['ja', f('silent', { seconds: 60, bytes: 0 }), `LLMエンドポイント ${E} から 60 秒間何も届きませんでした`],
    ['en', f('stalled', { seconds: 60 }), 'The answer broke off here, after 180 bytes: the endpoint sent nothing more for 60 s'],
    ['en', f('cut-short'), 'The answer broke off here, after 180 bytes: the connection closed before the answer was complete'],
    [
      'en',
      f('cut-short', { detail: 'transfer closed with 10 bytes remaining to read' }),
      'The answer broke off here, after 180 bytes: the connection closed before the answer was complete (transfer closed with 10 bytes remaining to read)',
    ],
    ['ja', f('cut-short'), '応答はここで途切れました (180 バイト受信後): 応答が終わる前に接続が閉じられました'],
    [
      'en',
      f('chunked', { detail: 'Illegal or missing hexadecimal sequence in chunked-encoding' }),
      "The answer broke off here, after 180 bytes: the answer's chunked transfer encoding was broken (Illegal or missing hexadecimal sequence in chunked-encoding)",
    ],
    ['ja', f('chunked'), '応答はここで途切れました (180 バイト受信後): 応答のチャンク転送エンコーディングが壊れていました'],
    ['en', f('connection', { detail: 'Connection reset by peer' }), 'The answer broke off here, after 180 bytes: the connection failed (Connection reset by peer)'],
    ['en', f('endpoint-error', { detail: 'out of memory' }), 'The answer broke off here, after 180 bytes: the endpoint reported an error: out of memory'],
    ['ja', f('endpoint-error', { detail: 'out of memory' }), '応答はここで途切れました (180 バイト受信後): エンドポイントがエラーを報告しました: out of memory'],
    ['en', f('not-json', { detail: '{oops' }), 'The answer broke off here, after 180 bytes: the endpoint sent a stream event that is not JSON: {oops'],
    ['ja', f('too-long', { detail: 'event stream line longer than 1048576 bytes' }), '応答はここで途切れました (180 バイト受信後): イベントストリームを読み取れませんでした (event stream line longer than 1048576 bytes)'],
  ] as const)('%s %j', async (lang, failure, text) => {
    await i18next.changeLanguage(lang);
    expect(failureText(i18next.t, failure, 'native words')).toBe(text);
  });

  it('says the native message for failures it does not describe', async () => {
    await i18next.changeLanguage('ja');
    expect(failureText(i18next.t, undefined, 'The LLM endpoint E answered HTTP 401: Invalid API key')).toBe(
      'The LLM endpoint E answered HTTP 401: Invalid API key',
    );
    expect(failureText(i18next.t, f('a-kind-from-later'), 'native words')).toBe('native words');
  });
});
