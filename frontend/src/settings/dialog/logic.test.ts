import { describe, expect, it } from 'vitest';
import { defaultSettings } from '../appSettings';
import {
  buildLicenseText,
  FRONTEND_LIST_HEADING,
  filterFonts,
  modelOptions,
  NATIVE_LIST_HEADING,
  nextRuleId,
  normalizeHex,
  parseSpinnerText,
  rgbToHex,
  hexToRgb,
  ruleRowKeys,
  terminalBackendEnabled,
  transferBackendEnabled,
  withTerminalColor,
  withUiColor,
  withValueInForce,
  type BackendCapability,
} from './logic';

describe('parseSpinnerText', () => {
  it.each([
    ['1', 10, 24, 10],
    ['2', 10, 24, 10],
    ['18', 10, 24, 18],
    ['240', 10, 24, 24],
    ['12px', 10, 24, 12],
    [' 15', 10, 24, 15],
    ['-3', 0, 100, 0],
    ['99999999999999999999', 1, 65536, 65536],
    ['0', 0, 1000000, 0],
    ['1.9', 1, 8, 1],
  ] as const)('%j in %i..%i sends %i', (text, min, max, want) => {
    expect(parseSpinnerText(text, min, max)).toBe(want);
  });

  it.each(['', 'abc', 'px12', '-', '+'])('ignores %j', (text) => {
    expect(parseSpinnerText(text, 1, 100)).toBeNull();
  });
});

describe('replace rule ids', () => {
  it('keep increasing within one millisecond and follow the clock otherwise', () => {
    const shown = 1_700_000_000_000;
    const a = nextRuleId(shown, shown);
    const b = nextRuleId(a, shown);
    const c = nextRuleId(b, shown + 50);
    expect([a, b, c]).toEqual([shown + 1, shown + 2, shown + 50]);
  });

  it('key rows by id, by position for id 0, and apart for repeated ids', () => {
    expect(ruleRowKeys([{ id: 5 }, { id: 0 }, { id: 5 }, { id: 0 }])).toEqual(['id-5', 'pos-1', 'id-5-1', 'pos-3']);
  });
});

describe('backend options', () => {
  const cap = (terminal: string, file_transfer: string, available = true): BackendCapability => ({
    terminal,
    file_transfer,
    available,
    supports_proxy_jump: true,
    supports_agent_forwarding: true,
    supports_port_forwarding: true,
  });
  const caps = [cap('system_open_ssh', 'scp'), cap('system_open_ssh', 'system_sftp'), cap('builtin', 'builtin', false)];

  it('enable only what an available capability names', () => {
    expect(terminalBackendEnabled(caps, 'system_open_ssh')).toBe(true);
    expect(terminalBackendEnabled(caps, 'builtin')).toBe(false);
    expect(transferBackendEnabled(caps, 'scp')).toBe(true);
    expect(transferBackendEnabled(caps, 'sftp')).toBe(true);
    expect(transferBackendEnabled(caps, 'system_sftp')).toBe(false);
    expect(transferBackendEnabled(caps, 'builtin')).toBe(false);
  });

  it('enable nothing without a capability list', () => {
    for (const v of ['system_open_ssh', 'builtin']) expect(terminalBackendEnabled([], v)).toBe(false);
    for (const v of ['scp', 'sftp', 'builtin']) expect(transferBackendEnabled([], v)).toBe(false);
  });

  it('show a stored word no option offers as a disabled option of its own', () => {
    const opts = [{ value: 'a', label: 'A' }];
    expect(withValueInForce(opts, 'a')).toEqual(opts);
    expect(withValueInForce(opts, 'zz')).toEqual([...opts, { value: 'zz', label: 'zz', disabled: true }]);
  });
});

describe('modelOptions', () => {
  it('lists each non-empty name once, the chosen ones first', () => {
    expect(modelOptions('a', 'a', [])).toEqual(['a']);
    expect(modelOptions('', 'b', ['x', 'b', 'y', ''])).toEqual(['b', 'x', 'y']);
    expect(modelOptions('c', '', ['x', 'c'])).toEqual(['c', 'x']);
  });
});

describe('filterFonts', () => {
  const fonts = ['DejaVu Sans', 'DejaVu Sans Mono', 'Noto Sans CJK JP', 'Liberation Mono'];
  it('keeps the names containing the text, ignoring case, in the given order', () => {
    expect(filterFonts(fonts, 'mono')).toEqual(['DejaVu Sans Mono', 'Liberation Mono']);
    expect(filterFonts(fonts, '')).toEqual(fonts);
  });
  it('matches nothing for a stored font list', () => {
    expect(filterFonts(fonts, defaultSettings().font_family)).toEqual([]);
  });
});

describe('colour edits', () => {
  it('set the theme id the new colours match', () => {
    const s = defaultSettings();
    const custom = withUiColor(s, 'theme_color_text', '#123456');
    expect(custom.theme_color_text).toBe('#123456');
    expect(custom.app_theme).toBe('custom');
    expect(withUiColor(custom, 'theme_color_text', '#ffffff').app_theme).toBe('default');
    const nordBg = withTerminalColor({ ...s, theme_color_terminal_fg: '#eceff4', theme_color_terminal_hit: '#eceff4' }, 'theme_color_terminal_bg', '#2e3440');
    expect(nordBg.terminal_theme).toBe('nord');
  });

  it('normalise picked colours to "#" and six lower-case digits', () => {
    expect(normalizeHex('#ABCDEF')).toBe('#abcdef');
    expect(normalizeHex('abcdef')).toBe('#abcdef');
    expect(normalizeHex('#abc')).toBeNull();
    expect(rgbToHex([255, 0, 300])).toBe('#ff00ff');
    expect(hexToRgb('#0a1B2c')).toEqual([10, 27, 44]);
  });
});

describe('buildLicenseText', () => {
  const text = buildLicenseText(
    [
      { name: 'react', installedVersion: '19.0.0', licenseType: 'MIT', author: 'n/a' },
      { name: '@xterm/xterm', installedVersion: '6.0.0', licenseType: 'MIT', author: 'The xterm.js authors' },
    ],
    [
      { name: 'zlib', version: '1.2.13', license: 'Zlib', authors: 'Jean-loup Gailly and Mark Adler' },
      { name: 'GLib', version: '2.74.6', license: 'LGPL-2.1+' },
    ],
  );

  it('starts with the MIT and Apache texts, each followed by a rule', () => {
    const lines = text.split('\n');
    expect(lines.slice(0, 2)).toEqual(['MIT License:', '']);
    expect(lines[2]).toMatch(/^Permission is hereby granted, free of charge/);
    expect(lines[6]).toMatch(/^THE SOFTWARE IS PROVIDED "AS IS"/);
    expect(lines.slice(7, 10)).toEqual(['', '='.repeat(70), '']);
    expect(lines[10]).toBe('Apache License 2.0:');
    expect(lines[14]).toBe('    http://www.apache.org/licenses/LICENSE-2.0');
    expect(lines.slice(17, 20)).toEqual(['', '='.repeat(70), '']);
  });

  it('lists every package, leaving out an author that is absent or "n/a"', () => {
    expect(text).toContain(
      `\n\n=== ${FRONTEND_LIST_HEADING} ===\n\nreact v19.0.0\nLicense: MIT\n\n@xterm/xterm v6.0.0\nLicense: MIT\nAuthor: The xterm.js authors\n\n` +
        `\n=== ${NATIVE_LIST_HEADING} ===\n\nzlib v1.2.13\nLicense: Zlib\nAuthor: Jean-loup Gailly and Mark Adler\n\nGLib v2.74.6\nLicense: LGPL-2.1+\n`,
    );
    expect(text.endsWith('License: LGPL-2.1+\n')).toBe(true);
  });
});
