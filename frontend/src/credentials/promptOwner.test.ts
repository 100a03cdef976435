import i18next from 'i18next';
import { beforeAll, describe, expect, it } from 'vitest';
import { initI18n } from '../i18n';
import { promptOwnerLines } from './promptOwner';

beforeAll(() => {
  initI18n('en');
});

describe('promptOwnerLines', () => {
  it.each([
    ['a pane named as its alias names the alias once', { alias: 'web', hop: '' }, 'web', ['web']],
    ['a pane of another name names both', { alias: 'web', hop: '' }, 'build box', ['web (pane build box)']],
    ['a jump host on the way follows', { alias: 'web', hop: 'gate' }, 'web', ['web', 'jump host gate']],
    ['no alias names nothing', { alias: '', hop: '' }, '#3', []],
  ])('%s', (_name, prompt, pane, lines) => {
    expect(promptOwnerLines(prompt, pane, i18next.t)).toEqual(lines);
  });
});
